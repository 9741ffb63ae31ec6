#include "catalogcall.h"

#include "dataerror.h"
#include "statement.h"

namespace dataaccess {

void runCatalogCall(Statement& st, const std::function<void()>& work)
{
    const int seconds = st.session()->limits.statementSeconds;
    st.setQueryTimeout(seconds);
    try {
        work();
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        // HYT00: the time-out ran out; HYT01: the driver's own connection time-out.
        if (e.sqlState() != QLatin1String("HYT00") && e.sqlState() != QLatin1String("HYT01"))
            throw;
        throw explained(e, QStringLiteral("The server's catalog was busy: it did not describe the tables within %1 "
                                          "seconds. Another session may be changing tables of the database (a CREATE, "
                                          "ALTER or DROP not yet committed holds the system tables). Try again when it "
                                          "is done.")
                               .arg(seconds));
    }
}

} // namespace dataaccess
