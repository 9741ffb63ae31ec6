#pragma once

#include <QString>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace dataaccess {

// Owns one ODBC handle of one kind; frees it on destruction. A failed free is logged
// and swallowed: destructors never throw.
class OdbcHandle {
public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);   // allocates; throws DataError
    ~OdbcHandle();
    OdbcHandle(OdbcHandle&& other) noexcept;
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void reset();

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// The one checker every ODBC call goes through: success (with or without info) passes,
// SQL_NO_DATA passes and is returned, anything else raises DataError with every
// diagnostic record of the handle.
SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call);
inline SQLRETURN check(SQLRETURN rc, const OdbcHandle& h, const char* call)
{
    return check(rc, h.type(), h.get(), call);
}

// QString <-> SQLWCHAR (unixODBC's SQLWCHAR is UTF-16, like QString).
inline SQLWCHAR* wide(const QString& s)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(s.utf16()));
}
// Copied as the driver wrote it: no byte-order-mark handling (a leading U+FEFF is text,
// U+FFFE swaps nothing), and a surrogate pair split between two chunks joins again.
inline QString fromWide(const SQLWCHAR* s, qsizetype length)
{
    return QString(reinterpret_cast<const QChar*>(s), length);
}

// A text a driver wrote into a wide buffer, its length given in bytes; one unit of the
// buffer is the terminator's.
template <size_t units>
QString fromWideBytes(const SQLWCHAR (&buffer)[units], SQLSMALLINT bytes)
{
    return fromWide(buffer, qBound(qsizetype(0), bytes / qsizetype(sizeof(SQLWCHAR)), qsizetype(units) - 1));
}

} // namespace dataaccess
