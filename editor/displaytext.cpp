#include "displaytext.h"

QString shownValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
    return value.toString();
}

QString valueInMessage(const QVariant& value)
{
    constexpr int kShown = 60;
    if (!value.isValid())
        return QStringLiteral("NULL");
    const QString text = shownValue(value);
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("\u2026 (%L1 characters)").arg(text.size());
}
