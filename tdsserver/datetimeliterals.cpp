#include "datetimeliterals.h"

#include "translate.h"

#include <optional>

namespace sqltext {

namespace {

bool isComparison(const Token& k)
{
    static const char* const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    if (k.kind != Token::Punct)
        return false;
    for (const char* op : ops)
        if (k.text == op)
            return true;
    return false;
}

bool isDateTime(AseKind k)
{
    return k == AseKind::DateTime || k == AseKind::SmallDateTime || k == AseKind::Date || k == AseKind::Time
        || k == AseKind::BigDateTime || k == AseKind::BigTime;
}

class Finder {
public:
    Finder(const Statement& st, const std::vector<TableUse>& tables, const ColumnsLookup& columns)
        : m_t(st.tokens), m_tables(tables), m_lookup(columns)
    {
        for (size_t i = 0; i < m_t.size(); ++i)
            if (m_t[i].kind != Token::Space)
                m_sig.push_back(i);
        // The SET list of an UPDATE assigns; its "=" compares nothing.
        int depth = 0;
        bool inSet = false;
        for (size_t p = 0; p < m_sig.size(); ++p) {
            depth += punct(p, "(") ? 1 : punct(p, ")") ? -1 : 0;
            if (depth == 0 && (word(p) == "where" || word(p) == "from"))
                inSet = false;
            m_assigning.push_back(inSet);
            if (depth == 0 && word(p) == "set" && st.verb == "update")
                inSet = true;
        }
    }

    DatetimeUses run(const std::string& verb)
    {
        for (size_t p = 0; p < m_sig.size(); ++p) {
            if (isComparison(tok(p)))
                comparison(p);
            else if (word(p) == "between" || word(p) == "in")
                betweenOrIn(p);
        }
        if (verb == "insert")
            insertValues();
        return m_found;
    }

private:
    const Token& tok(size_t p) const { return m_t[m_sig[p]]; }
    std::string word(size_t p) const { return p < m_sig.size() && tok(p).kind == Token::Word ? lower(tok(p).text) : ""; }
    bool punct(size_t p, const char* text) const
    {
        return p < m_sig.size() && tok(p).kind == Token::Punct && tok(p).text == text;
    }
    bool isString(size_t p) const { return p < m_sig.size() && tok(p).kind == Token::String; }
    bool isName(size_t p) const
    {
        return p < m_sig.size() && (tok(p).kind == Token::Bracketed || (tok(p).kind == Token::Word && tok(p).text[0] != '@'));
    }

    const std::vector<std::pair<std::string, AseType>>& columnsOf(const std::string& storage)
    {
        auto it = m_cache.find(storage);
        if (it == m_cache.end())
            it = m_cache.emplace(storage, m_lookup(storage)).first;
        return it->second;
    }

    std::optional<AseKind> kindOf(const std::vector<std::string>& parts)
    {
        const std::string column = lower(parts.back());
        const std::string qualifier = parts.size() >= 2 ? lower(parts[parts.size() - 2]) : std::string();
        for (const TableUse& t : m_tables) {
            const std::string storage = lower(t.storage);
            const std::string bare = storage.substr(storage.find('.') == std::string::npos ? 0 : storage.find('.') + 1);
            if (!qualifier.empty() && qualifier != lower(t.alias) && qualifier != storage && qualifier != bare)
                continue;
            for (const auto& [name, type] : columnsOf(t.storage))
                if (lower(name) == column)
                    return type.kind;
        }
        return std::nullopt;
    }

    // A column reference a.b.c, its parts and its first and last positions.
    struct Ref {
        std::vector<std::string> parts;
        size_t first = 0, last = 0;
    };
    Ref refEndingAt(size_t p) const
    {
        Ref r;
        if (!isName(p) || (p > 0 && punct(p - 1, ".") && !isName(p - 2)))
            return r;
        r.last = p;
        r.parts.insert(r.parts.begin(), tok(p).text);
        while (p >= 2 && punct(p - 1, ".") && isName(p - 2)) {
            p -= 2;
            r.parts.insert(r.parts.begin(), tok(p).text);
        }
        r.first = p;
        return r;
    }
    Ref refStartingAt(size_t p) const
    {
        Ref r;
        r.first = p;
        while (isName(p)) {
            r.parts.push_back(tok(p).text);
            r.last = p;
            if (!punct(p + 1, ".") || !isName(p + 2))
                break;
            p += 2;
        }
        // Not a column when a call or more follows: f(...), a.b(...)
        if (punct(r.last + 1, "("))
            r.parts.clear();
        return r;
    }

    void mark(size_t p, const Ref& ref, bool compares)
    {
        if (ref.parts.empty() || (ref.first > 0 && punct(ref.first - 1, ".")))
            return;
        const auto kind = kindOf(ref.parts);
        if (!kind || !isDateTime(*kind))
            return;
        m_found.literals[m_sig[p]] = *kind;
        if (compares)
            m_found.compared[m_sig[ref.first]] = {m_sig[ref.last], *kind};
    }

    void comparison(size_t p)
    {
        if (p == 0)
            return;
        const bool compares = !m_assigning[p] || tok(p).text != "=";
        if (isString(p + 1))
            mark(p + 1, refEndingAt(p - 1), compares);
        if (isString(p - 1))
            mark(p - 1, refStartingAt(p + 1), compares);
    }

    void betweenOrIn(size_t p)
    {
        if (p == 0)
            return;
        const Ref ref = refEndingAt(p - 1);
        if (word(p) == "between") {
            if (isString(p + 1) && word(p + 2) == "and" && isString(p + 3)) {
                mark(p + 1, ref, true);
                mark(p + 3, ref, true);
            }
            return;
        }
        if (!punct(p + 1, "("))
            return;
        for (size_t q = p + 2; q < m_sig.size() && !punct(q, ")"); ++q)
            if (isString(q))
                mark(q, ref, true);
    }

    void insertValues()
    {
        const TableUse* target = nullptr;
        for (const TableUse& t : m_tables)
            if (t.target)
                target = &t;
        size_t values = 0;
        while (values < m_sig.size() && word(values) != "values")
            ++values;
        if (!target || values >= m_sig.size())
            return;
        std::vector<AseKind> kinds;
        const auto& all = columnsOf(target->storage);
        size_t open = 0;
        while (open < values && !punct(open, "("))
            ++open;
        if (open < values) {   // an explicit column list
            for (size_t q = open + 1; q < values && !punct(q, ")"); ++q) {
                if (!isName(q))
                    continue;
                const auto kind = kindOf({target->alias.empty() ? target->storage : target->alias, tok(q).text});
                kinds.push_back(kind ? *kind : AseKind::VarChar);
            }
        } else {
            for (const auto& c : all)
                kinds.push_back(c.second.kind);
        }
        int depth = 0;
        size_t index = 0;
        for (size_t q = values + 1; q < m_sig.size(); ++q) {
            if (punct(q, "(")) {
                if (++depth == 1)
                    index = 0;
                continue;
            }
            if (punct(q, ")")) {
                --depth;
                continue;
            }
            if (depth == 1 && punct(q, ",")) {
                ++index;
                continue;
            }
            if (depth == 1 && isString(q) && (punct(q - 1, "(") || punct(q - 1, ",")) && (punct(q + 1, ",") || punct(q + 1, ")"))
                && index < kinds.size() && isDateTime(kinds[index]))
                m_found.literals[m_sig[q]] = kinds[index];
        }
    }

    const std::vector<Token>& m_t;
    const std::vector<TableUse>& m_tables;
    const ColumnsLookup& m_lookup;
    std::vector<size_t> m_sig;
    std::vector<bool> m_assigning;
    std::map<std::string, std::vector<std::pair<std::string, AseType>>> m_cache;
    DatetimeUses m_found;
};

} // namespace

DatetimeUses datetimeLiterals(const Statement& statement, const std::vector<TableUse>& tables, const ColumnsLookup& columns)
{
    bool anyString = false;
    for (const Token& k : statement.tokens)
        anyString = anyString || k.kind == Token::String;
    if (!anyString)
        return {};
    return Finder(statement, tables, columns).run(statement.verb);
}

} // namespace sqltext
