# Builds the core for WebAssembly with Debian's clang and wasi-libc (packages clang-14, lld-14,
# wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32). The
# module is a WASI reactor that the JavaScript package instantiates itself. MIRVANE_WASM_SIMD
# builds it for SIMD128; without it the module runs on engines that lack the proposal. Where
# binaryen's wasm-opt is installed, clang runs it on the linked module at the build's -O level.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_SYSROOT /usr)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

option(MIRVANE_WASM_SIMD "Build the module for WebAssembly SIMD128" OFF)
if(MIRVANE_WASM_SIMD)
  set(CMAKE_C_FLAGS_INIT "-msimd128")
  set(CMAKE_CXX_FLAGS_INIT "-msimd128")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-msimd128")  # for the wasm-opt pass clang runs at the link
endif()
