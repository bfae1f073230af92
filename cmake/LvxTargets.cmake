# Library targets by dependency level.
#
# lvx_library(<name> [FOLDERS dir...] [MODULES path...] [LINKS target...] [EXTERNAL lib...])
# declares one static library: every source and header of FOLDERS (not below them), plus the
# modules named in MODULES (a path without extension: its .h, .cpp and .c), less the modules
# that another library names in its MODULES. A library sees only its own headers and those of
# the libraries it LINKS: each library's headers are staged as links under
# <build>/include/<name>/ with their paths from the source root, and that folder is the
# library's only public include folder. An #include of a header above it is not found.
# lvx_finish_libraries() creates the declared libraries once all are known.
#
# Executables link libraries through lvx_link_libraries(<exe> lib...): those whose sources
# register module start-ups (a static TUnitRegistration that nothing names) are linked with all
# their objects, so their start-ups are kept; the others as plain archives.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl gl)
find_library(CUPS_LIBRARY NAMES cups REQUIRED)

# Build speed: unity builds (the sources of one target compiled a batch at a time; a batch sees
# only the headers its target sees) and lld for linking where it is installed.
option(LVX_UNITY "Compile the libraries' and the test programs' files in unity batches" ON)
set(LVX_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
find_program(LVX_LLD NAMES ld.lld)
option(LVX_USE_LLD "Link with lld" ON)

# Makes a target's sources compile in unity batches (when LVX_UNITY is on).
function(lvx_unity target)
  if(LVX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LVX_UNITY_BATCH})
  endif()
endfunction()

set(LVX_WARNINGS -Wall -Wextra)
if(LVX_WERROR)
  list(APPEND LVX_WARNINGS -Werror)
endif()

# Compile options and settings of every target of the project (no include folders).
add_library(lvx_options INTERFACE)
target_compile_options(lvx_options INTERFACE ${LVX_WARNINGS})
target_include_directories(lvx_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
if(LVX_USE_LLD AND LVX_LLD)
  target_link_options(lvx_options INTERFACE -fuse-ld=lld)
endif()
target_compile_definitions(lvx_options INTERFACE
  LVX_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/"
  LVX_CONTAINER_KEY="${LVX_CONTAINER_KEY}"
  LVX_DEFAULT_PASSWORD="${LVX_DEFAULT_PASSWORD}")
if(LVX_SANITIZE)
  target_compile_options(lvx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(lvx_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(lvx_options INTERFACE LVX_SANITIZED=1)
endif()
if(LVX_FUZZ)
  # The libraries carry the fuzzer's coverage hooks; only the fuzz targets link its main.
  target_compile_options(lvx_options INTERFACE -fsanitize=fuzzer-no-link)
  if(NOT LVX_SANITIZE)
    target_compile_options(lvx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(lvx_options INTERFACE -fsanitize=address,undefined)
    target_compile_definitions(lvx_options INTERFACE LVX_SANITIZED=1)
  endif()
endif()

set(LVX_STAGE_DIR ${PROJECT_BINARY_DIR}/include)
set_property(GLOBAL PROPERTY LVX_LIBRARIES "")
set_property(GLOBAL PROPERTY LVX_CLAIMED_MODULES "")

function(lvx_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;MODULES;LINKS;EXTERNAL")
  set_property(GLOBAL APPEND PROPERTY LVX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY LVX_LIB_${name}_FOLDERS "${arg_FOLDERS}")
  set_property(GLOBAL PROPERTY LVX_LIB_${name}_MODULES "${arg_MODULES}")
  set_property(GLOBAL PROPERTY LVX_LIB_${name}_LINKS "${arg_LINKS}")
  set_property(GLOBAL PROPERTY LVX_LIB_${name}_EXTERNAL "${arg_EXTERNAL}")
  set_property(GLOBAL APPEND PROPERTY LVX_CLAIMED_MODULES ${arg_MODULES})
endfunction()

# Stages the headers of a target (absolute paths below the source root) into its include folder.
function(lvx_stage_headers name)
  set(stage ${LVX_STAGE_DIR}/${name})
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(dir ${stage}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${stage}/${rel})
      file(CREATE_LINK ${header} ${stage}/${rel} SYMBOLIC)
    endif()
  endforeach()
endfunction()

function(lvx_finish_libraries)
  get_property(libraries GLOBAL PROPERTY LVX_LIBRARIES)
  get_property(claimed GLOBAL PROPERTY LVX_CLAIMED_MODULES)
  file(REMOVE_RECURSE ${LVX_STAGE_DIR})
  set(made "")
  foreach(name IN LISTS libraries)
    get_property(folders GLOBAL PROPERTY LVX_LIB_${name}_FOLDERS)
    get_property(modules GLOBAL PROPERTY LVX_LIB_${name}_MODULES)
    set(files "")
    foreach(folder IN LISTS folders)
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
           ${PROJECT_SOURCE_DIR}/${folder}/*.c ${PROJECT_SOURCE_DIR}/${folder}/*.h)
      foreach(f IN LISTS found)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
        string(REGEX REPLACE "\\.[^./]+$" "" module "${rel}")
        if(NOT module IN_LIST claimed)
          list(APPEND files ${f})
        endif()
      endforeach()
    endforeach()
    foreach(module IN LISTS modules)
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${module}.h
           ${PROJECT_SOURCE_DIR}/${module}.cpp ${PROJECT_SOURCE_DIR}/${module}.c)
      list(APPEND files ${found})
    endforeach()
    list(REMOVE_ITEM files ${LVX_PROGRAM_SOURCES})
    set(sources ${files})
    list(FILTER sources INCLUDE REGEX "\\.(cpp|c)$")
    set(headers ${files})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    if(NOT files)
      continue()
    endif()
    lvx_stage_headers(${name} ${headers})
    if(sources)
      add_library(${name} STATIC ${sources} ${headers})
      lvx_unity(${name})
      target_include_directories(${name} PUBLIC ${LVX_STAGE_DIR}/${name})
      target_link_libraries(${name} PUBLIC lvx_options)
      set(registers FALSE)
      foreach(src IN LISTS sources)
        file(STRINGS ${src} hits REGEX "TUnitRegistration [A-Za-z_]")
        if(hits)
          set(registers TRUE)
        endif()
      endforeach()
      set_property(TARGET ${name} PROPERTY LVX_REGISTERS ${registers})
    else()
      add_library(${name} INTERFACE ${headers})
      target_include_directories(${name} INTERFACE ${LVX_STAGE_DIR}/${name})
      target_link_libraries(${name} INTERFACE lvx_options)
    endif()
    list(APPEND made ${name})
  endforeach()
  # links, once every library exists; a declared link to a library without files is dropped
  foreach(name IN LISTS made)
    get_property(links GLOBAL PROPERTY LVX_LIB_${name}_LINKS)
    get_property(external GLOBAL PROPERTY LVX_LIB_${name}_EXTERNAL)
    set(items ${external})
    foreach(l IN LISTS links)
      if(l IN_LIST made)
        list(APPEND items ${l})
      elseif(NOT l IN_LIST libraries)
        message(FATAL_ERROR "${name} links ${l}, which is not a library of the project")
      endif()
    endforeach()
    get_target_property(kind ${name} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${name} INTERFACE ${items})
    else()
      target_link_libraries(${name} PUBLIC ${items})
    endif()
  endforeach()
  set(LVX_MADE_LIBRARIES "${made}" CACHE INTERNAL "")
endfunction()

# Links an executable against libraries (and, through them, what they link). The objects of
# the libraries that register start-ups are linked into the program directly (the effect of a
# whole archive, once): their start-ups are kept although nothing names them.
function(lvx_link_libraries target)
  set(items "")
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      list(APPEND items ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${items} lvx_options)
  foreach(lib IN LISTS items)
    get_target_property(kind ${lib} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      get_target_property(registers ${lib} LVX_REGISTERS)
      if(registers)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
      endif()
    endif()
  endforeach()
endfunction()

# Links an executable against the whole player library.
function(lvx_link_all target)
  lvx_link_libraries(${target} ${LVX_MADE_LIBRARIES})
endfunction()
