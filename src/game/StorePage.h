#pragma once
#include <string>

// The game's own package in the store.
inline constexpr const char* GAME_PACKAGE_ID = "com.velmora.laneblaze";

// Opens the store app's page of a package, or the store's web page when no store app can.
// A package id that is not a plain dotted name is refused (it goes into a link).
void OpenStorePage(const std::string& packageId);
