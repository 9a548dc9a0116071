#pragma once
// Everything a run leaves behind in the process, in one list, so that a run (or a test) in a
// process that has already run one starts as a fresh process would.

namespace app {

// What the platform reported of the device: an accelerometer, a controller, a touch screen.
enum class DeviceFacts { Clear, Keep };

// Back to a fresh process's values: the game's and the car's parameters and the store they save
// to, the ad service and the ad stand-in, the app-data client, the raster cache's folder (none),
// the scene switches, the engine's flags, the random numbers, the input, HTTP and the headless
// switches of links and picture decoding. A run sets its own values after this.
//
// Not here: the watchers and listeners a caller sets around a run (the frame watch, log, event
// and link listeners) stay the caller's; the screen's size, the assets' folder and the camera
// are set by every run and scene before they are read.
void ResetProcessState(DeviceFacts device = DeviceFacts::Clear);

}  // namespace app
