#pragma once

#include "kernel/services.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// What the program showed in message boxes, in order.
struct ShownBox {
    QString title;
    QString text;
    MessageIcon icon;
    QStringList buttons = {};   // a choice box's, in order
    int defaultButton = -1;     // what Return presses
    int escapeButton = -1;      // what Esc and the close button give
};

// Test stand-ins for the platform services, all reachable by the test through one struct.
struct FakeServices {
    QList<ShownBox> boxes;
    QList<QUrl> openedUrls;
    QList<unsigned> seeds;
    double nextRandom = 0.5;
    QList<double> waits;
    // Runs inside a wait, as the window events that the real wait lets through would.
    std::function<void()> duringWait;
    int ends = 0;
    int exitStatus = -1;   // the last end's
    // Runs inside a box while it is "open" (before OK): to look at the program's state then.
    std::function<void(const ShownBox&)> whileBoxOpen;
    // The answer to a choice box: the index of the button to press, or one of these keys.
    enum Key { PressEscape = -1, PressReturn = -2 };
    int choice = 0;
    // When set, the button of this caption is pressed instead (the test fails on a box
    // without it).
    QString chooseCaption;
    QTemporaryDir programFolder;
    // Where the user chooses to save a file (empty: cancels), and each time asked.
    QString saveFileName;
    QStringList fileQuestions;
    // A choice the save offered beside the name, as offered, and the option the user
    // takes there (-1: the one offered first).
    std::optional<SaveChoice> saveChoiceOffered;
    int saveChoice = -1;

    Services services();   // the seams, each forwarding to this struct
    QStringList texts() const;
    // The line numbers that the error reports shown so far quote.
    QStringList reportLines() const;
};
