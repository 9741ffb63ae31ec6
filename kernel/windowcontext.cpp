#include "windowcontext.h"

#include "services.h"

#include "dataaccess/jobcontrol.h"

#include <cstdlib>

void WindowContext::showMessage(QWidget* parent, const QString& text) const
{
    boxes.show(parent, QStringLiteral("Orvantis"), text, MessageIcon::None);
}

GuardedProcedure WindowContext::guard(const QString& location, QWidget* parent) const
{
    WindowFlow* f = &flow;
    GuardedProcedure procedure(location, boxes, parent, [f] { return f->ended(); });
    // The user's own cancel of a wait for the server is no error to report.
    procedure.setQuiet(&dataaccess::isCancel);
    return procedure;
}

void WindowContext::runTimeError(const std::exception& error) const
{
    boxes.show(nullptr, QStringLiteral("Orvantis"),
               QStringLiteral("Run-time error:\n%1").arg(QString::fromUtf8(error.what())), MessageIcon::Warning);
    flow.endProgram(EXIT_FAILURE);
}
