# Cross-compiles Kolvex.exe for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-win32). The executable is linked statically so that
# no MinGW runtime DLL has to travel beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOLVEX_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KOLVEX_MINGW_PREFIX}-gcc-win32 ${KOLVEX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KOLVEX_MINGW_PREFIX}-g++-win32 ${KOLVEX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KOLVEX_MINGW_PREFIX}-windres windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOLVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc_s_seh-1.dll, libstdc++-6.dll or libwinpthread-1.dll at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and scripts run the .exe through Wine.
find_program(KOLVEX_WINE NAMES wine)
if(KOLVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOLVEX_WINE})
endif()
