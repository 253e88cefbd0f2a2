# quorvane-pack.exe (the pack-win64 preset): 64-bit Windows with MinGW-w64's
# POSIX thread model, whose libstdc++ has std::mutex (GoogleTest needs it);
# winpthread is linked in statically with the rest.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
