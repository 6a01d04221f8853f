#pragma once

// The kit's user-facing texts in English. Each is also the key under which `translate` finds
// the user's language (byte for byte), so every place that shows one of them takes it from here.

namespace tollvane::appkit::texts
{
inline constexpr const char* badgeTooltip = "{product} {version} ({format}). Click for updates";
inline constexpr const char* checkForUpdates = "Check for updates";
inline constexpr const char* autoCheck = "Automatically, once a day";
inline constexpr const char* privacyShortCodeHost = "Asks GitHub for the latest release. Nothing is sent to us.";
inline constexpr const char* privacyLongCodeHost =
    "The request goes to github.com, which sees your IP address and this product's name and version. "
    "Nothing reaches us, and the versions are compared here on your machine.";
inline constexpr const char* privacyShortSite = "Asks {site} for the latest release.";
inline constexpr const char* privacyLongSite =
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and "
    "version. Nothing else is sent, and the versions are compared here on your machine.";
inline constexpr const char* likeTheApp = "Like the app?";
inline constexpr const char* close = "Close";
inline constexpr const char* copyBuildStamp = "Copy build stamp";
inline constexpr const char* copied = "copied";
inline constexpr const char* checking = "Checking for updates";
inline constexpr const char* couldNotCheck = "Could not check (offline?)";
inline constexpr const char* upToDate = "Up to date";
inline constexpr const char* updateAvailable = "Update available: v{version}, download";
inline constexpr const char* latestRelease = "Latest release: v{version}, download";
inline constexpr const char* download = "Download";
} // namespace tollvane::appkit::texts
