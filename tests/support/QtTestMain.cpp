/*
 * Starts the optional private servers, then the chosen Qt application object, runs the tests and
 * tears down in the opposite order. Servers and platform are passed on through environment
 * variables, so they must be set before the application is constructed.
 */
#include "support/QtTestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

int runQtTests(int argc, char** argv, QtApplicationKind kind,
               std::optional<TestSession::Options> options) {
    // Searched before InitGoogleTest, which removes the flags it recognises from argv.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);

    if (listing)
        return RUN_ALL_TESTS(); // runs nothing, needs no servers

    std::unique_ptr<TestSession> session;
    if (options)
        session = std::make_unique<TestSession>(*options);
    // With a private display, TestSession has already chosen xcb, which must not be overwritten
    // here.
    if (!options || !options->display)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::unique_ptr<QCoreApplication> app;
    switch (kind) {
    case QtApplicationKind::core:
        app = std::make_unique<QCoreApplication>(argc, argv);
        break;
    case QtApplicationKind::gui:
        app = std::make_unique<QGuiApplication>(argc, argv);
        break;
    case QtApplicationKind::widgets:
        app = std::make_unique<QApplication>(argc, argv);
        break;
    }
    const int result = RUN_ALL_TESTS();
    app.reset(); // before the servers it talks to go away
    return result;
}
