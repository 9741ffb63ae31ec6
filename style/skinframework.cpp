#include "skinframework.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>

namespace {
// A skin is a few kilobytes; anything far larger is not one.
constexpr qint64 maxSkinSize = 1024 * 1024;

// Splits at the separator where it stands outside quotes and parentheses; nullopt when
// they do not balance.
std::optional<QStringList> splitTopLevel(const QString& text, QChar separator)
{
    QStringList pieces;
    QString piece;
    QChar quote;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            piece += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                piece += text[++i];
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth < 0)
            return std::nullopt;
        if (c == separator && depth == 0) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!quote.isNull() || depth != 0)
        return std::nullopt;
    pieces << piece;
    return pieces;
}

std::optional<SkinFramework::Rule> makeRule(const QString& selectors, const QString& body)
{
    static const QRegularExpression propertyName(QStringLiteral("^-?[A-Za-z][A-Za-z0-9-]*$"));
    SkinFramework::Rule rule;
    rule.selectors = selectors.simplified();
    const auto selectorList = splitTopLevel(rule.selectors, QLatin1Char(','));
    if (rule.selectors.isEmpty() || !selectorList || rule.selectors.contains(QLatin1Char(';')))
        return std::nullopt;
    for (const QString& s : *selectorList)
        if (s.trimmed().isEmpty())
            return std::nullopt;
    const auto declarations = splitTopLevel(body, QLatin1Char(';'));
    if (!declarations)
        return std::nullopt;
    for (const QString& d : *declarations) {
        if (d.trimmed().isEmpty())
            continue;
        const auto halves = splitTopLevel(d, QLatin1Char(':'));
        if (!halves || halves->size() < 2)
            return std::nullopt;
        const QString property = halves->first().trimmed();
        const QString value = d.mid(halves->first().size() + 1).trimmed();
        if (!propertyName.match(property).hasMatch() || value.isEmpty())
            return std::nullopt;
        rule.declarations.append({property.toLower(), value});
    }
    return rule;
}

bool isFontDeclaration(const QString& property)
{
    return property == QLatin1String("font") || property.startsWith(QLatin1String("font-"));
}
}

SkinFramework::SkinFramework(QObject* parent)
    : QObject(parent)
{
}

// One scanner over the text: its state (inside a rule or not, a quote, a comment) is read
// best in one place.
std::optional<QList<SkinFramework::Rule>> SkinFramework::parse(const QString& text)
{
    QList<Rule> rules;
    QString selectors;
    QString body;
    bool inBlock = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QString& buffer = inBlock ? body : selectors;
        if (!quote.isNull()) {
            buffer += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                buffer += text[++i];
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < text.size() && text[i + 1] == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return std::nullopt;
            buffer += QLatin1Char(' ');
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            buffer += c;
        } else if (c == QLatin1Char('{')) {
            if (inBlock)   // style sheets do not nest
                return std::nullopt;
            inBlock = true;
        } else if (c == QLatin1Char('}')) {
            if (!inBlock)
                return std::nullopt;
            const auto rule = makeRule(selectors, body);
            if (!rule)
                return std::nullopt;
            rules << *rule;
            selectors.clear();
            body.clear();
            inBlock = false;
        } else {
            buffer += c;
        }
    }
    if (!quote.isNull() || inBlock || !selectors.trimmed().isEmpty())
        return std::nullopt;
    return rules;
}

bool SkinFramework::LoadSkin(const QString& path, const QString& variant)
{
    m_rules.reset();
    if (!variant.isEmpty())
        return false;
    // Only a regular file: reading a pipe or a device would hold the program.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSkinSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(maxSkinSize + 1);
    if (bytes.size() > maxSkinSize)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError() || text.contains(QChar(0)))
        return false;
    m_rules = parse(text);
    return skinLoaded();
}

QString SkinFramework::styleSheet() const
{
    if (!m_rules)
        return QString();
    QString sheet;
    for (const Rule& rule : *m_rules) {
        sheet += rule.selectors + QLatin1String(" {");
        for (const Declaration& d : rule.declarations) {
            if ((m_options & KeepDesignFonts) && isFontDeclaration(d.property))
                continue;
            sheet += QLatin1Char(' ') + d.property + QLatin1String(": ") + d.value + QLatin1Char(';');
        }
        sheet += QLatin1String(" }\n");
    }
    return sheet;
}

void SkinFramework::skin(QWidget* window)
{
    window->setStyleSheet(styleSheet());
    if (!m_skinned.contains(window)) {
        m_skinned.insert(window);
        connect(window, &QObject::destroyed, this, [this](QObject* gone) { m_skinned.remove(gone); });
    }
}

void SkinFramework::ApplyWindow(QWidget* window)
{
    if (!m_rules || !window)
        return;
    skin(window);
    if ((m_applyToDialogs || m_applyToNewWindows) && !m_watching) {
        qApp->installEventFilter(this);
        m_watching = true;
    }
}

bool SkinFramework::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || m_skinned.contains(w))
        return false;
    // Menus and tool tips follow the window that opens them.
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::SplashScreen)
        return false;
    // A window with a skinned parent already inherits the skin.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (m_skinned.contains(p))
            return false;
    if (qobject_cast<QDialog*>(w) ? m_applyToDialogs : m_applyToNewWindows)
        skin(w);
    return false;
}
