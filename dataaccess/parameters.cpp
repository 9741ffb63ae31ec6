#include "parameters.h"

#include "columntypes.h"
#include "serverdialect.h"
#include "statement.h"

#include <algorithm>

namespace dataaccess {

void Parameters::add(const Field& column, const QVariant& given)
{
    const BoundValue bound = m_dialect.bound(column, given);
    const QVariant& value = bound.value;
    Field field = column;
    if (bound.asText) {   // as text the server converts itself
        field.sqlType = SQL_VARCHAR;
        field.size = 0;
        field.scale = 0;
    }
    Param& p = m_params.emplace_back();
    const SqlTypeInfo& info = sqlTypeInfo(field.sqlType);
    p.sqlType = field.sqlType;
    p.cType = info.writeCType;
    const SQLULEN declared = SQLULEN(field.size);
    if (value.isNull()) {
        p.indicator = SQL_NULL_DATA;
        p.size = std::max<SQLULEN>(declared, 1);
        p.digits = field.scale;
        return;
    }
    if (p.cType == SQL_C_BINARY) {
        p.bytes = value.toByteArray();
        p.indicator = p.bytes.size();
        p.size = std::max<SQLULEN>({declared, SQLULEN(p.bytes.size()), 1});
        return;
    }
    p.text = value.toString();
    p.indicator = SQLLEN(p.text.size() * qsizetype(sizeof(SQLWCHAR)));
    switch (info.typeClass) {
    case TypeClass::ExactNumber:
    case TypeClass::Timestamp:
    case TypeClass::Time:
        p.size = declared > 0 ? declared : SQLULEN(p.text.size());
        p.digits = field.scale;
        break;
    case TypeClass::Text:
    case TypeClass::Other:
        // Never the declared size alone: a driver would cut a longer value silently.
        p.size = std::max<SQLULEN>({declared, SQLULEN(p.text.size()), 1});
        break;
    default:
        p.size = declared > 0 ? declared : std::max<SQLULEN>(SQLULEN(p.text.size()), 1);
        break;
    }
}

void Parameters::bind(const Statement& st)
{
    SQLUSMALLINT number = 0;
    for (Param& p : m_params) {
        SQLPOINTER data = p.cType == SQL_C_BINARY
                              ? static_cast<SQLPOINTER>(p.bytes.data())
                              : static_cast<SQLPOINTER>(const_cast<char16_t*>(
                                    reinterpret_cast<const char16_t*>(p.text.utf16())));
        const SQLLEN length = p.indicator == SQL_NULL_DATA ? 0 : p.indicator;
        st.check(SQLBindParameter(st.handle(), ++number, SQL_PARAM_INPUT, p.cType, p.sqlType, p.size, p.digits,
                                  data, length, &p.indicator),
                 "SQLBindParameter");
    }
}

} // namespace dataaccess
