# One static library per code folder. Sources are picked up by globbing, so later work only
# adds files. Executables link every folder library as a whole archive: module start-ups
# register themselves from static objects, and whole archives keep them (and settle the
# order of libraries that call each other inside one subsystem).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl gl)
find_library(CUPS_LIBRARY NAMES cups REQUIRED)

set(LVX_WARNINGS -Wall -Wextra)
if(LVX_WERROR)
  list(APPEND LVX_WARNINGS -Werror)
endif()

add_library(lvx_options INTERFACE)
target_compile_options(lvx_options INTERFACE ${LVX_WARNINGS})
target_include_directories(lvx_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_definitions(lvx_options INTERFACE
  LVX_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/"
  LVX_CONTAINER_KEY="${LVX_CONTAINER_KEY}"
  LVX_DEFAULT_PASSWORD="${LVX_DEFAULT_PASSWORD}")
if(LVX_SANITIZE)
  target_compile_options(lvx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lvx_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(lvx_options INTERFACE LVX_SANITIZED=1)
endif()
if(LVX_FUZZ)
  target_compile_options(lvx_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(lvx_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(lvx_options INTERFACE LVX_SANITIZED=1)
endif()

# External libraries every folder library may call.
add_library(lvx_external INTERFACE)
target_link_libraries(lvx_external INTERFACE
  Threads::Threads ZLIB::ZLIB JPEG::JPEG ICU::uc ICU::i18n ICU::data
  PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::FONTCONFIG PkgConfig::HARFBUZZ
  PkgConfig::MPG123 PkgConfig::FFMPEG PkgConfig::VORBIS PkgConfig::EGL ${CUPS_LIBRARY} ${CMAKE_DL_LIBS})

set(LVX_FOLDER_TARGETS "" CACHE INTERNAL "")

function(lvx_folder_target_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "lvx_${name}" PARENT_SCOPE)
endfunction()

function(lvx_folder_libraries)
  set(targets "")
  foreach(folder IN LISTS ARGN)
    lvx_folder_target_name("${folder}" target)
    file(GLOB sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.c")
    # the program's entry stays out of its folder's library
    list(REMOVE_ITEM sources ${LVX_PROGRAM_SOURCES})
    if(sources)
      add_library(${target} STATIC ${sources})
      target_link_libraries(${target} PUBLIC lvx_options lvx_external)
      list(APPEND targets ${target})
    endif()
  endforeach()
  set(LVX_FOLDER_TARGETS "${targets}" CACHE INTERNAL "")
endfunction()

# Links a program against the whole player library.
function(lvx_link_all target)
  set(items "")
  foreach(lib IN LISTS LVX_FOLDER_TARGETS)
    list(APPEND items "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_link_libraries(${target} PRIVATE ${items} lvx_options lvx_external)
endfunction()
