#include "stallswitches.h"

#include "schema.h"
#include "sqltext.h"

void StallSwitches::stallSelect(const std::string& name)
{
    std::string plain;
    for (char c : name)
        if (c != '[' && c != ']')
            plain += c;
    plain = sqltext::lower(plain);
    const auto dot = plain.rfind('.');
    std::lock_guard lock(m_mutex);
    if (dot == std::string::npos)
        m_tables.emplace_back(std::string(), plain);
    else
        m_tables.emplace_back(plain.substr(0, dot), plain.substr(dot + 1));
}

void StallSwitches::clear()
{
    std::lock_guard lock(m_mutex);
    m_tables.clear();
    m_catalog = false;
}

bool StallSwitches::selectStalled(const std::vector<std::string>& storages) const
{
    std::lock_guard lock(m_mutex);
    for (const std::string& storage : storages) {
        const schema::TableRef ref = schema::splitStorageName(sqltext::lower(storage));
        for (const auto& [owner, name] : m_tables)
            if (name == ref.name && (owner.empty() || owner == ref.owner))
                return true;
    }
    return false;
}
