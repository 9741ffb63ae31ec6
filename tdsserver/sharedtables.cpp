#include "sharedtables.h"

#include "schema.h"
#include "sqltext.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// Bytes a value of the type takes in a row at most; varying types at their declared
// length, text and image by their 16-byte text pointer.
int storedWidth(const AseType& t)
{
    switch (t.kind) {
    case AseKind::TinyInt: case AseKind::Bit: return 1;
    case AseKind::SmallInt: return 2;
    case AseKind::Int: case AseKind::Real: case AseKind::SmallMoney: case AseKind::SmallDateTime:
    case AseKind::Date: case AseKind::Time: return 4;
    case AseKind::BigInt: case AseKind::Float: case AseKind::Money: case AseKind::DateTime:
    case AseKind::Timestamp: case AseKind::BigDateTime: case AseKind::BigTime: return 8;
    case AseKind::Numeric: case AseKind::Decimal: return 2 + t.precision / 2;
    case AseKind::UniChar: case AseKind::UniVarChar: return t.length * 2;
    case AseKind::Text: case AseKind::Image: case AseKind::UniText: return 16;
    default: return t.length;
    }
}

// The file's own choice for a table: a row of _orvantis_tables (name, lock_scheme,
// max_rows_per_page), when the file has that table.
void fileChoice(sqlite3* db, const std::string& storage, std::string& scheme, int& maxRowsPerPage)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT lock_scheme, max_rows_per_page FROM main._orvantis_tables WHERE name = ?1 COLLATE NOCASE",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    sqlite3_bind_text(st, 1, storage.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
        if (const auto* p = sqlite3_column_text(st, 0))
            scheme = reinterpret_cast<const char*>(p);
        maxRowsPerPage = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
}

} // namespace

const char* lockSchemeName(LockScheme scheme)
{
    switch (scheme) {
    case LockScheme::AllPages: return "allpages";
    case LockScheme::DataPages: return "datapages";
    case LockScheme::DataRows: return "datarows";
    }
    return "allpages";
}

bool parseLockScheme(const std::string& text, LockScheme& out)
{
    const std::string t = sqltext::lower(text);
    if (t == "allpages")
        out = LockScheme::AllPages;
    else if (t == "datapages")
        out = LockScheme::DataPages;
    else if (t == "datarows")
        out = LockScheme::DataRows;
    else
        return false;
    return true;
}

SqlValue SqlValue::from(sqlite3_value* v)
{
    SqlValue out;
    out.type = v ? sqlite3_value_type(v) : SQLITE_NULL;
    switch (out.type) {
    case SQLITE_INTEGER: out.integer = sqlite3_value_int64(v); break;
    case SQLITE_FLOAT: out.real = sqlite3_value_double(v); break;
    case SQLITE_TEXT:
        out.bytes.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), size_t(sqlite3_value_bytes(v)));
        break;
    case SQLITE_BLOB:
        if (sqlite3_value_bytes(v) > 0)
            out.bytes.assign(static_cast<const char*>(sqlite3_value_blob(v)), size_t(sqlite3_value_bytes(v)));
        break;
    default: break;
    }
    return out;
}

bool SqlValue::operator==(const SqlValue& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case SQLITE_INTEGER: return integer == o.integer;
    case SQLITE_FLOAT: return real == o.real;
    case SQLITE_NULL: return false;   // NULL equals nothing, as in a unique index
    default: return bytes == o.bytes;
    }
}

void SqlValue::bindTo(sqlite3_stmt* st, int i) const
{
    switch (type) {
    case SQLITE_INTEGER: sqlite3_bind_int64(st, i, integer); break;
    case SQLITE_FLOAT: sqlite3_bind_double(st, i, real); break;
    case SQLITE_TEXT: sqlite3_bind_text(st, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT); break;
    case SQLITE_BLOB: sqlite3_bind_blob(st, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, i); break;
    }
}

void SharedTable::configure(LockScheme scheme, int rowsPerPage, std::vector<std::string> columns,
                            std::vector<std::vector<int>> uniqueKeys)
{
    std::lock_guard lock(m_mutex);
    if (m_configured)
        return;
    m_scheme = scheme;
    m_rowsPerPage = std::max(1, rowsPerPage);
    m_columns = std::move(columns);
    m_uniqueKeys = std::move(uniqueKeys);
    m_configured = true;
}

void SharedTable::setScheme(LockScheme scheme)
{
    m_scheme = scheme;
}

LockKey SharedTable::keyFor(int64_t rowid) const
{
    if (m_scheme.load() == LockScheme::DataRows)
        return {m_id, LockKind::Row, rowid};
    // Rows fill pages in rowid order; ASE places rows by their actual sizes.
    return {m_id, LockKind::Page, rowid >= 0 ? rowid / m_rowsPerPage : rowid};
}

void SharedTable::noteChanged(int64_t rowid, uint64_t seq)
{
    std::lock_guard lock(m_mutex);
    if (m_scans > 0)
        m_changedAt[rowid] = seq;
}

bool SharedTable::changedSince(int64_t rowid, uint64_t seq)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_changedAt.find(rowid);
    return it != m_changedAt.end() && it->second > seq;
}

void SharedTable::beginScan()
{
    std::lock_guard lock(m_mutex);
    ++m_scans;
}

void SharedTable::endScan()
{
    std::lock_guard lock(m_mutex);
    // With no reader left, no snapshot is older than any change.
    if (--m_scans == 0)
        m_changedAt.clear();
}

bool SharedTable::keepBeforeImage(int64_t rowid, BeforeImage image)
{
    std::lock_guard lock(m_mutex);
    const LockOwner* owner = image.owner;
    const bool kept = m_beforeImages.emplace(rowid, std::move(image)).second;
    if (kept)
        ++m_imagesOf[owner];
    return kept;
}

void SharedTable::dropBeforeImage(int64_t rowid, const LockOwner* owner)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_beforeImages.find(rowid);
    if (it == m_beforeImages.end() || it->second.owner != owner)
        return;
    m_beforeImages.erase(it);
    if (const auto n = m_imagesOf.find(owner); n != m_imagesOf.end() && --n->second == 0)
        m_imagesOf.erase(n);
}

std::vector<std::pair<int64_t, BeforeImage>> SharedTable::othersBeforeImages(const LockOwner* me)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<int64_t, BeforeImage>> out;
    const auto mine = m_imagesOf.find(me);
    if (m_beforeImages.size() == (mine == m_imagesOf.end() ? 0 : mine->second))
        return out;
    for (const auto& [rowid, image] : m_beforeImages)
        if (image.owner != me)
            out.emplace_back(rowid, image);
    return out;
}

SharedDatabase::SharedDatabase(LockScheme defaultScheme)
    : m_defaultScheme(defaultScheme)
    , m_locks([this](uint32_t table, int delta) {
        if (SharedTable* t = tableById(table))
            t->exclusiveHeld += delta;
    })
{
}

SharedTable& SharedDatabase::table(const std::string& storage)
{
    const std::string key = sqltext::lower(storage);
    std::lock_guard lock(m_mutex);
    const auto it = m_byName.find(key);
    if (it != m_byName.end())
        return *it->second;
    m_tables.push_back(std::make_unique<SharedTable>(uint32_t(m_tables.size()), key));
    m_byName[key] = m_tables.back().get();
    return *m_tables.back();
}

SharedTable* SharedDatabase::tableById(uint32_t id)
{
    std::lock_guard lock(m_mutex);
    return id < m_tables.size() ? m_tables[id].get() : nullptr;
}

SharedTable& SharedDatabase::configured(sqlite3* db, const std::string& storage)
{
    SharedTable& t = table(storage);
    if (t.configured())
        return t;
    LockScheme scheme = m_defaultScheme;
    std::string declared;
    int maxRowsPerPage = 0;
    fileChoice(db, storage, declared, maxRowsPerPage);
    if (!declared.empty())
        parseLockScheme(declared, scheme);
    const auto columns = schema::tableColumns(db, storage);
    // Rows per page: a 2K page less its header, over the widest row the columns allow
    // (every varying value at its declared length), unless the file gives ASE's
    // max_rows_per_page for the table.
    int width = 4;
    std::vector<std::string> names;
    for (const auto& c : columns) {
        width += storedWidth(c.type);
        names.push_back(c.name);
    }
    int rowsPerPage = maxRowsPerPage > 0 ? maxRowsPerPage : std::clamp(2016 / std::max(width, 1), 1, 255);
    std::vector<std::vector<int>> uniqueKeys;
    for (const auto& ix : schema::tableIndexes(db, storage)) {
        if (!ix.unique)
            continue;
        std::vector<int> positions;
        for (const auto& name : ix.columns)
            for (size_t i = 0; i < names.size(); ++i)
                if (sqltext::lower(names[i]) == sqltext::lower(name))
                    positions.push_back(int(i));
        if (!positions.empty())
            uniqueKeys.push_back(positions);
    }
    t.configure(scheme, rowsPerPage, std::move(names), std::move(uniqueKeys));
    return t;
}
