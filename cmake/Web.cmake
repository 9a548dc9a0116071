# The browser build (emscripten): the libraries come from LB_WEB_PREFIX, built by
# tools/web-deps.sh from Debian's source packages, and are given the targets the desktop's
# find_package calls give, so the layers link them by the same names.
set(LB_WEB_PREFIX "" CACHE PATH "Install prefix of the browser build's libraries (tools/web-deps.sh)")
if(NOT IS_DIRECTORY "${LB_WEB_PREFIX}/lib")
  message(FATAL_ERROR "LB_WEB_PREFIX must name the libraries built by tools/web-deps.sh")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH ${LB_WEB_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${LB_WEB_PREFIX})

# Every unit with exceptions on: without them a throw aborts and no catch block runs.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# libc++ 13 has only <experimental/coroutine>, which clang 14 calls deprecated (engine/Compat.h).
add_compile_options(-Wno-deprecated-experimental-coroutine)

function(lb_web_library target)
  cmake_parse_arguments(L "" "" "LIBS;INCLUDES;OPTIONS;NEEDS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(files "")
  foreach(lib ${L_LIBS})
    set(file ${LB_WEB_PREFIX}/lib/lib${lib}.a)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run tools/web-deps.sh")
    endif()
    list(APPEND files ${file})
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${files};${L_OPTIONS};${L_NEEDS}"
    INTERFACE_INCLUDE_DIRECTORIES "${LB_WEB_PREFIX}/include;${L_INCLUDES}")
endfunction()

lb_web_library(SDL2::SDL2 LIBS SDL2 INCLUDES ${LB_WEB_PREFIX}/include/SDL2)
lb_web_library(SDL2_image::SDL2_image LIBS SDL2_image INCLUDES ${LB_WEB_PREFIX}/include/SDL2 NEEDS SDL2::SDL2)
lb_web_library(SDL2_ttf::SDL2_ttf LIBS SDL2_ttf freetype INCLUDES ${LB_WEB_PREFIX}/include/SDL2
  ${LB_WEB_PREFIX}/include/freetype2 NEEDS SDL2::SDL2)
lb_web_library(box2d::box2d LIBS box2d)
lb_web_library(ZLIB::ZLIB LIBS z)
lb_web_library(PkgConfig::SPNG LIBS spng NEEDS ZLIB::ZLIB)
lb_web_library(PkgConfig::TURBOJPEG LIBS turbojpeg)
lb_web_library(PkgConfig::WEBP LIBS webp)
lb_web_library(nlohmann_json::nlohmann_json)
# OpenAL over Web Audio comes with emscripten; OpenAL Soft's extension header (Debian's, in the
# prefix) declares what the engine asks for and emscripten's implementation does not offer.
lb_web_library(OpenAL::OpenAL OPTIONS -lopenal INCLUDES ${EMSCRIPTEN_SYSROOT}/include/AL)
set_property(TARGET OpenAL::OpenAL PROPERTY INTERFACE_COMPILE_DEFINITIONS AL_APIENTRY= ALC_APIENTRY=)
# Threads are never started in the browser build; the target stays so the layers need no case.
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# A program under node: the machine's own files (NODERAWFS) and its environment, as a desktop
# program has them; its exit code is the process's.
set(LB_WEB_NODE_LINK -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
  -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0 --pre-js ${PROJECT_SOURCE_DIR}/web/node-env.js)

# emcc reads its configuration (tools/web-deps.sh's, with a writable cache) and finds acorn for its
# JavaScript optimizer through the environment: every compile and link gets them, however the
# build is started.
set(LB_EM_CONFIG "$ENV{EM_CONFIG}" CACHE FILEPATH "emscripten configuration (tools/web-deps.sh)")
if(LB_EM_CONFIG STREQUAL "")
  message(FATAL_ERROR "EM_CONFIG is not set: configure through tools/web.sh, or source tools/web-deps.sh first")
endif()
set(lb_em_env ${CMAKE_COMMAND} -E env EM_CONFIG=${LB_EM_CONFIG} NODE_PATH=/usr/share/nodejs)
string(JOIN " " lb_em_env ${lb_em_env})
set_property(GLOBAL PROPERTY RULE_LAUNCH_COMPILE "${lb_em_env}")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${lb_em_env}")

# The tests run under node; where node has its own fetch, emscripten's code takes it for a
# browser's, so it goes (emcmake's own choice of flags is for another node).
find_program(LB_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${LB_NODE};--no-experimental-fetch" CACHE STRING "" FORCE)
