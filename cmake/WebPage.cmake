# The page: game.js and game.wasm from the page's entry, the art and the fonts packed into
# game.data, and the page's own files from web/, all in build/web: what a static host serves.
set(LB_WEB_OUT ${PROJECT_BINARY_DIR}/web)
set(LB_WEB_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf)
option(LB_WEB_TEST_BUILD "The page takes every option from its address, wherever it is served" OFF)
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
target_link_options(laneblaze_page PRIVATE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sFETCH=1
  -lidbfs.js -sEXPORTED_RUNTIME_METHODS=FS,IDBFS,UTF8ToString,ccall
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/art@/assets/art" "SHELL:--exclude-file *.md" ${page_files}
  "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/web/page-pre.js")
set_target_properties(laneblaze_page PROPERTIES OUTPUT_NAME game RUNTIME_OUTPUT_DIRECTORY ${LB_WEB_OUT}
  LINK_DEPENDS "${PROJECT_SOURCE_DIR}/web/page-pre.js")
file(GLOB LB_WEB_PAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
  ${PROJECT_SOURCE_DIR}/web/page.js)
list(APPEND LB_WEB_PAGE_FILES ${PROJECT_SOURCE_DIR}/assets/art/app_icon.svg)  # the tab's icon
# Copied whenever one of them changes, not only when the game is linked again.
set(page_copies "")
foreach(f ${LB_WEB_PAGE_FILES})
  get_filename_component(name ${f} NAME)
  add_custom_command(OUTPUT ${LB_WEB_OUT}/${name} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${LB_WEB_OUT}/${name}
    DEPENDS ${f} VERBATIM)
  list(APPEND page_copies ${LB_WEB_OUT}/${name})
endforeach()
add_custom_target(laneblaze_page_files DEPENDS ${page_copies})
add_dependencies(laneblaze_page laneblaze_page_files)
