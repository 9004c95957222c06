/*
 * Builds the ordered table of screenshot routes and walks it. Each entry pairs predicates over
 * SessionFacts with a pointer to one of the tool members, and the walk stops at the first entry
 * that passes both. The order therefore decides which tool is preferred and also which lookups are
 * made.
 */
#include "platform/linux/ScreenshotRoutes.h"

#include "platform/linux/MissingScreenshotTool.h"

RouteChoice chooseRoute(const std::vector<ScreenshotRoute>& routes, SessionFacts& facts) {
    RouteChoice choice;
    for (const auto& route : routes) {
        // Compatibility comes first, so nothing is checked for installation in a session it does
        // not suit. On GNOME under Wayland without gnome-screenshot, that route's instructions are
        // noted and the walk goes on to the portal; they reach the user only if the portal is
        // absent too.
        if (!route.compatible(facts))
            continue;
        // Points into the caller's vector, which must outlive the choice unchanged.
        if (route.installed(facts))
            return {&route, {}};
        if (choice.installInstructions.empty())
            choice.installInstructions = route.installInstructions;
    }
    if (choice.installInstructions.empty() && !routes.empty())
        choice.installInstructions = routes.back().installInstructions;
    return choice;
}

namespace {

// The predicate owns its paths, since the constructor's argument may be a temporary. All of them
// must be executable: slurp without grim does not count.
std::function<bool(SessionFacts&)> programs(std::vector<std::string> paths) {
    return [paths = std::move(paths)](SessionFacts& facts) {
        for (const auto& path : paths)
            if (!facts.executable(path))
                return false;
        return true;
    };
}

} // namespace

// The table stores addresses of this object's own tools, so a copied table would point into the
// source object; the deleted copy operations rule that out.
LinuxScreenshotRoutes::LinuxScreenshotRoutes(const ScreenshotToolPaths& paths)
    : maim_(paths.maim), slurpGrim_(paths.slurp, paths.grim),
      gnomeScreenshot_(DesktopScreenshotCommand::gnomeScreenshot(paths.gnomeScreenshot)),
      spectacle_(DesktopScreenshotCommand::spectacle(paths.spectacle)) {
    // On Wayland the X11 tools see only Xwayland: a black capture.
    routes_.push_back({"maim", [](SessionFacts& f) { return !f.wayland(); }, programs({paths.maim}),
                       "画面を取り込むには、maimとslopをインストールしてください。", nullptr, false,
                       &maim_});
    // The Wayland test stands first, so an X11 session never queries the registry.
    routes_.push_back(
        {"slurp+grim", [](SessionFacts& f) { return f.wayland() && f.wlrootsProtocols(); },
         programs({paths.slurp, paths.grim}),
         "このデスクトップで画面を取り込むには、grimとslurpをインストールしてください。", nullptr,
         false, &slurpGrim_});
    // The compositors hold these names for their own screenshot programs, which go straight to a
    // region, unlike their portals.
    routes_.push_back(
        {"gnome-screenshot", [](SessionFacts& f) { return f.wayland() && f.gnomeShell(); },
         programs({paths.gnomeScreenshot}),
         "GNOMEで画面を取り込む手段が見つかりません。gnome-screenshotをインストールして"
         "ください（またはxdg-desktop-portal-gnome）。",
         nullptr, false, &gnomeScreenshot_});
    // Order alone would not keep this from GNOME, because a missing gnome-screenshot lets the walk
    // continue; hence the explicit exclusion.
    routes_.push_back(
        {"spectacle", [](SessionFacts& f) { return f.wayland() && !f.gnomeShell() && f.kwin(); },
         programs({paths.spectacle}),
         "KDEで画面を取り込む手段が見つかりません。kde-spectacleをインストールしてください（ま"
         "たはxdg-desktop-portal-kde）。",
         // spectacle keeps the region up until it is confirmed.
         [](SessionFacts&) -> std::string {
             return "範囲をドラッグし、Enterキーで確定してください。Escで中止できます。";
         },
         false, &spectacle_});
    // Compatible with any Wayland session without a bus call; the portal itself is asked only in
    // the second predicate, after the earlier routes have failed.
    routes_.push_back(
        {"portal", [](SessionFacts& f) { return f.wayland(); },
         [](SessionFacts& f) { return f.screenshotPortal(); }, MissingScreenshotTool::kAnyDesktop,
         [](SessionFacts& f) -> std::string {
             if (f.gnomeShell())
                 return "スクリーンショットのダイアログで範囲の選択を選んでから、範囲をドラッグして"
                        "ください。gnome-screenshotをインストールすると、すぐに範囲を選べます。";
             if (f.kwin())
                 return "KDEのスクリーンショットのダイアログでは範囲を選べません。画面を選ぶと、画"
                        "面"
                        "全体の文字を読み取ります。範囲を選ぶにはkde-"
                        "spectacleをインストールしてくだ"
                        "さい。";
             return {};
         },
         true, &portal_});
}
