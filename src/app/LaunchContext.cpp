/*
 * Maps the parsed command line to a start-up context and keeps the process-wide value in an
 * atomic, so threads can read it without a lock.
 */
#include "app/LaunchContext.h"

#include "app/CommandLine.h"

#include <atomic>

namespace {
std::atomic<LaunchContext::Value> currentContext{LaunchContext::manual};
}

LaunchContext LaunchContext::from(const CommandLine& commandLine) {
    return commandLine.loginItem ? loginItem : manual;
}

LaunchContext LaunchContext::current() {
    return currentContext.load();
}

void LaunchContext::setCurrent(LaunchContext context) {
    currentContext.store(context);
}
