#include "fakeservices.h"

namespace {
class Boxes final : public MessageBoxes {
public:
    explicit Boxes(FakeServices& f) : m_f(f) {}
    void show(QWidget*, const QString& title, const QString& text, MessageIcon icon) override
    {
        m_f.boxes.append({title, text, icon});
        if (m_f.whileBoxOpen)
            m_f.whileBoxOpen(m_f.boxes.last());
    }
    int choose(QWidget*, const QString& title, const QString& text, const QStringList& buttons,
               int defaultButton, int escapeButton) override
    {
        m_f.boxes.append({title, text, MessageIcon::Question, buttons, defaultButton, escapeButton});
        if (m_f.whileBoxOpen)
            m_f.whileBoxOpen(m_f.boxes.last());
        if (!m_f.chooseCaption.isEmpty()) {
            const int index = int(buttons.indexOf(m_f.chooseCaption));
            if (index < 0)
                qFatal("no button \"%s\" in the box", qPrintable(m_f.chooseCaption));
            return index;
        }
        if (m_f.choice == FakeServices::PressEscape)
            return escapeButton;
        if (m_f.choice == FakeServices::PressReturn)
            return defaultButton;
        return m_f.choice;
    }

private:
    FakeServices& m_f;
};

class Opener final : public UrlOpener {
public:
    explicit Opener(FakeServices& f) : m_f(f) {}
    void open(const QUrl& url) override { m_f.openedUrls.append(url); }

private:
    FakeServices& m_f;
};

class Random final : public RandomSource {
public:
    explicit Random(FakeServices& f) : m_f(f) {}
    void seed(unsigned s) override { m_f.seeds.append(s); }
    double next() override { return m_f.nextRandom; }

private:
    FakeServices& m_f;
};

class Wait final : public Waiter {
public:
    explicit Wait(FakeServices& f) : m_f(f) {}
    void wait(double seconds) override
    {
        m_f.waits.append(seconds);
        if (m_f.duringWait)
            m_f.duringWait();
    }

private:
    FakeServices& m_f;
};

class Folder final : public ProgramFolder {
public:
    explicit Folder(FakeServices& f) : m_f(f) {}
    QString path() const override { return m_f.programFolder.path(); }

private:
    FakeServices& m_f;
};

class End final : public ProgramEnd {
public:
    explicit End(FakeServices& f) : m_f(f) {}
    void end(int status) override
    {
        ++m_f.ends;
        m_f.exitStatus = status;
    }

private:
    FakeServices& m_f;
};
}

class Files final : public FileChooser {
public:
    explicit Files(FakeServices& f) : m_f(f) {}
    QString saveFileName(QWidget*, const QString& caption, const QString&, const QString&, SaveChoice* choice) override
    {
        m_f.fileQuestions << caption;
        if (choice) {
            m_f.saveChoiceOffered = *choice;
            if (m_f.saveChoice >= 0 && !m_f.saveFileName.isEmpty())
                choice->chosen = m_f.saveChoice;
        }
        return m_f.saveFileName;
    }

private:
    FakeServices& m_f;
};

Services FakeServices::services()
{
    Services s;
    s.messageBoxes = std::make_unique<Boxes>(*this);
    s.files = std::make_unique<Files>(*this);
    s.urlOpener = std::make_unique<Opener>(*this);
    s.random = std::make_unique<Random>(*this);
    s.waiter = std::make_unique<Wait>(*this);
    s.programFolder = std::make_unique<Folder>(*this);
    s.programEnd = std::make_unique<End>(*this);
    return s;
}

QStringList FakeServices::texts() const
{
    QStringList t;
    for (const ShownBox& b : boxes)
        t << b.text;
    return t;
}

QStringList FakeServices::reportLines() const
{
    QStringList lines;
    for (const ShownBox& b : boxes)
        if (b.title == QLatin1String("Application Error"))
            lines << b.text.section(QStringLiteral("at line "), 1).section(QLatin1Char('\r'), 0, 0);
    return lines;
}
