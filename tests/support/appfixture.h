#pragma once

#include "fakeservices.h"

#include "app/application.h"
#include "dataaccess/limits.h"

#include <QTemporaryDir>
#include <memory>

// A fresh program run for one test: fake platform services and a private settings file.
struct AppFixture {
    // The settings file is in a private folder unless `settingsFile` names another.
    explicit AppFixture(const QString& settingsFile = QString());
    ~AppFixture();

    QString settingsPath() const;
    // The value as stored on disk right now, read independently of the program.
    QVariant stored(const QString& key) const;
    void store(const QString& key, const QString& value);
    // Sets the five connection details in the store.
    void storeDetails(const QString& server, const QString& port, const QString& user,
                      const QString& password, const QString& database);
    // Remembers details that open the database, then starts the program (which opens
    // into the chooser when they connect).
    Application& startConnectedTo(const QString& database);
    // A new run of the program over the same settings (the old one is gone).
    Application& restart();
    // The limits the program's windows give the connections they make, in this run and
    // after restart(); the program's own unless set. This fixture's alone.
    void setLimits(const dataaccess::Limits& limits);
    const dataaccess::Limits& limits() const { return m_limits; }

    FakeServices fake;
    QTemporaryDir settingsDir;
    QString settingsFile;   // empty: Quorvane.ini in settingsDir
    std::unique_ptr<Application> app;

private:
    dataaccess::Limits m_limits;
};
