#include "errorreport.h"

#include "serverwords.h"
#include "services.h"

#include "dataaccess/dataerror.h"

#include <exception>

namespace errorreport {

QString message(const QString& description, const QString& location, int line)
{
    return description + QLatin1String("\r\n") + location + QLatin1String("at line ")
         + QString::number(line) + QLatin1String("\r\r")
         + QLatin1String("Please email screenshot of this message to ")
         + QLatin1String(supportAddress);
}

} // namespace errorreport

GuardedProcedure::GuardedProcedure(QString location, MessageBoxes& boxes, QWidget* parent,
                                   std::function<bool()> programEnded)
    : m_location(std::move(location))
    , m_boxes(boxes)
    , m_parent(parent)
    , m_programEnded(std::move(programEnded))
{
}

bool GuardedProcedure::ended() const
{
    return m_programEnded && m_programEnded();
}

void GuardedProcedure::report(int line, const QString& description)
{
    ++m_reports;
    m_boxes.show(m_parent, QStringLiteral("Application Error"),
                 errorreport::message(description, m_location, line),
                 MessageIcon::Warning);
}

namespace {
// The description an error carries: the server's words as the user reads them, or the
// program's own text.
QString describe(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const dataaccess::DataError*>(&e))
        return serverSaid(*error);
    return QString::fromStdString(e.what());
}
}

bool GuardedProcedure::step(int line, const std::function<void()>& body)
{
    if (ended())
        return false;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        if (!m_quiet || !m_quiet(e))
            report(line, describe(e));
    } catch (...) {
        report(line, QStringLiteral("Unknown error"));
    }
    return false;
}

bool GuardedProcedure::test(int line, const std::function<bool()>& condition)
{
    bool result = true;
    step(line, [&] { result = condition(); });
    return result && !ended();
}
