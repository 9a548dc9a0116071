#pragma once
#include <string>

// The game's own package in the store.
inline constexpr const char* GAME_PACKAGE_ID = "com.velmora.laneblaze";

// Opens the store app's page of a package, or the store's web page when no store app can.
// A package id that is not a valid package name is refused (it goes into a link).
void OpenStorePage(const std::string& packageId);

// Dot-separated segments, each a letter followed by letters, digits or underscores; at least
// two segments and at most 255 characters, like the store's own ids.
bool IsValidPackageName(const std::string& id);
