/*
 * Ties the settings enums to the text they are stored as. One EnumCases table per enum pairs
 * values with raw strings, and the templates below walk that table to turn a value into its text,
 * a text back into a value, or to list the cases.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The three choice enumerations of the settings. Their raw values are what is stored.
enum class OCRBackend { vision, codex, claude };
enum class CopyFeedback { toast, notification, none };
enum class MenuBarIcon { symbol, tobbin };

template <class E> struct EnumCase {
    E value;
    std::string_view rawValue;
};

// Declared without a body, so using the templates below with an enum that has no table fails to
// compile.
template <class E> struct EnumCases;

template <> struct EnumCases<OCRBackend> {
    // Changing a string here makes a value already stored under the old text read back as nothing.
    static constexpr std::array<EnumCase<OCRBackend>, 3> cases{{
        {OCRBackend::vision, "vision"},
        {OCRBackend::codex, "codex"},
        {OCRBackend::claude, "claude"},
    }};
};
template <> struct EnumCases<CopyFeedback> {
    static constexpr std::array<EnumCase<CopyFeedback>, 3> cases{{
        {CopyFeedback::toast, "toast"},
        {CopyFeedback::notification, "notification"},
        {CopyFeedback::none, "none"},
    }};
};
template <> struct EnumCases<MenuBarIcon> {
    static constexpr std::array<EnumCase<MenuBarIcon>, 2> cases{{
        {MenuBarIcon::symbol, "symbol"},
        {MenuBarIcon::tobbin, "tobbin"},
    }};
};

template <class E> constexpr std::string_view rawValue(E value) {
    for (const auto& c : EnumCases<E>::cases)
        if (c.value == value)
            return c.rawValue;
    // Reached only by a value outside the table, such as one cast from an integer.
    return {};
}

// Nothing for a string that names no case.
template <class E> constexpr std::optional<E> fromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive: "Vision" finds nothing.
    for (const auto& c : EnumCases<E>::cases)
        if (c.rawValue == raw)
            return c.value;
    return std::nullopt;
}

// In the order in which the pickers list them.
template <class E> std::vector<E> allCases() {
    std::vector<E> all;
    for (const auto& c : EnumCases<E>::cases)
        all.push_back(c.value);
    return all;
}

std::string title(OCRBackend backend);
std::string title(CopyFeedback feedback);
std::string title(MenuBarIcon icon);
