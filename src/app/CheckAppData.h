#pragma once
// laneblaze --check-app-data URL: the publisher's check of an app-data document before it goes
// out. It fetches the document and each slot's picture as the game would (the same readers, caps
// and time limits) and says, slot by slot, whether the game will show it.
#include <ostream>
#include <string>

namespace app {

// Exit codes: 0 when every slot with a package would show, 1 when one would not or the document
// fails or turns promotion off, 2 when `where` is neither an http(s) address nor a file path.
// One tab-separated line per slot goes to `out`: slot, package, bytes, picture WxH, shown WxH,
// and "ok" or why not. What fails before the slots, and warnings, go to `err`.
int CheckAppData(const std::string& where, std::ostream& out, std::ostream& err);

}  // namespace app
