#include "windowcontext.h"

#include "services.h"

#include <cstdlib>

void WindowContext::showMessage(QWidget* parent, const QString& text) const
{
    boxes.show(parent, QStringLiteral("Orvantis"), text, MessageIcon::None);
}

GuardedProcedure WindowContext::guard(const QString& location, QWidget* parent) const
{
    WindowFlow* f = &flow;
    return GuardedProcedure(location, boxes, parent, [f] { return f->ended(); });
}

void WindowContext::runTimeError(const std::exception& error) const
{
    boxes.show(nullptr, QStringLiteral("Orvantis"),
               QStringLiteral("Run-time error:\n%1").arg(QString::fromUtf8(error.what())), MessageIcon::Warning);
    flow.endProgram(EXIT_FAILURE);
}
