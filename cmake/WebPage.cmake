# The page: game.js, game.wasm and game.data (the art and the fonts) from the page's entry, built
# into web-built/; the home-screen icons made from the game's icon art; then tools/web/stage.py
# lays them out with the page's own files from web/ in build/web, each JavaScript, wasm and data
# file named after the build: what a static host serves.
set(LB_WEB_OUT ${PROJECT_BINARY_DIR}/web)
set(LB_WEB_BUILT ${PROJECT_BINARY_DIR}/web-built)
set(LB_WEB_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf)
option(LB_WEB_TEST_BUILD "The page takes every option from its address, wherever it is served" OFF)
set(LB_WEB_BUDGET_KIB 3072 CACHE STRING "Most the page's download may weigh, gzipped (KiB)")

add_executable(laneblaze_page web/Main.cpp)
# SDL2's own headers: without them <SDL.h> is emscripten's older SDL, whose events have
# another layout and other key codes.
target_link_libraries(laneblaze_page PRIVATE lb_app SDL2::SDL2)
if(LB_WEB_TEST_BUILD)
  target_compile_definitions(laneblaze_page PRIVATE LB_WEB_TEST_BUILD)
endif()
set(page_files "")
foreach(font ${LB_WEB_FONTS})
  # The same files at the same paths as on a Debian desktop: the text is drawn as there.
  list(APPEND page_files "SHELL:--preload-file ${font}@${font}")
endforeach()
target_link_options(laneblaze_page PRIVATE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0
  -lidbfs.js -sEXPORTED_RUNTIME_METHODS=FS,IDBFS,UTF8ToString,ccall
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/art@/assets/art" "SHELL:--exclude-file *.md" ${page_files}
  "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/web/page-pre.js")
set_target_properties(laneblaze_page PROPERTIES OUTPUT_NAME game RUNTIME_OUTPUT_DIRECTORY ${LB_WEB_BUILT}
  LINK_DEPENDS "${PROJECT_SOURCE_DIR}/web/page-pre.js")

# The icons, drawn by SDL2_image's SVG reader under node, as the game draws its art.
add_executable(lb_web_icons ${PROJECT_SOURCE_DIR}/tools/web/icons.cpp)
target_link_libraries(lb_web_icons PRIVATE SDL2_image::SDL2_image SDL2::SDL2)
target_link_options(lb_web_icons PRIVATE ${LB_WEB_NODE_LINK})
set(LB_WEB_ICONS ${PROJECT_BINARY_DIR}/web-icons)
add_custom_command(OUTPUT ${LB_WEB_ICONS}/icon-192.png ${LB_WEB_ICONS}/icon-512.png ${LB_WEB_ICONS}/icon-maskable-512.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LB_WEB_ICONS}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:lb_web_icons> ${LB_WEB_ICONS} ${PROJECT_SOURCE_DIR}/assets/art/app_icon.svg 3b3f46
  DEPENDS lb_web_icons ${PROJECT_SOURCE_DIR}/assets/art/app_icon.svg
  COMMENT "Drawing the page's icons" VERBATIM)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LB_WEB_PAGE_FILES index.html manifest.webmanifest sw.js page.js loader.js page.css)
list(TRANSFORM LB_WEB_PAGE_FILES PREPEND ${PROJECT_SOURCE_DIR}/web/)
add_custom_target(lb_web_site ALL
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/web/stage.py --built ${LB_WEB_BUILT}
    --page ${PROJECT_SOURCE_DIR}/web --icons ${LB_WEB_ICONS} --out ${LB_WEB_OUT} --budget-kib ${LB_WEB_BUDGET_KIB}
  DEPENDS laneblaze_page ${LB_WEB_ICONS}/icon-192.png ${LB_WEB_ICONS}/icon-512.png
    ${LB_WEB_ICONS}/icon-maskable-512.png ${LB_WEB_PAGE_FILES} ${PROJECT_SOURCE_DIR}/tools/web/stage.py
  COMMENT "Laying out the page" VERBATIM)
