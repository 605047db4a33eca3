# Every dependency comes from Debian's archive (scripts/install-deps.sh); SDL3 is
# built from Debian's source package into /usr/local, Dear ImGui's sources sit in
# KESTREL_IMGUI_DIR.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(SDL3 CONFIG QUIET)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
find_package(nlohmann_json REQUIRED)
find_package(Vulkan QUIET)

if(KESTREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KESTREL_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(KESTREL_BUILD_BENCH OFF)
  endif()
endif()

set(KESTREL_IMGUI_DIR /usr/local/src/imgui CACHE PATH "Dear ImGui source folder (Debian's imgui source package)")

# Cross tools used by tests and boot programs; tests skip when they are absent.
find_program(KESTREL_PPC_GCC powerpc-linux-gnu-gcc)
find_program(KESTREL_PPC_AS powerpc-linux-gnu-as)
find_program(KESTREL_PPC_LD powerpc-linux-gnu-ld)
find_program(KESTREL_PPC_OBJCOPY powerpc-linux-gnu-objcopy)
find_program(KESTREL_M68K_GCC m68k-linux-gnu-gcc)
find_program(KESTREL_QEMU_PPC qemu-ppc)
find_program(KESTREL_QEMU_M68K qemu-m68k)
find_program(KESTREL_Z80ASM z80asm)

# volk: Debian's package ships its source beside the header; it is compiled into the
# build so that every Vulkan entry point is loaded at run time.
find_path(KESTREL_VOLK_DIR volk.c PATHS /usr/include NO_DEFAULT_PATH)
if(KESTREL_VOLK_DIR AND Vulkan_FOUND)
  add_library(kestrel_volk STATIC ${KESTREL_VOLK_DIR}/volk.c)
  target_include_directories(kestrel_volk SYSTEM PUBLIC ${KESTREL_VOLK_DIR} ${Vulkan_INCLUDE_DIRS})
  target_compile_definitions(kestrel_volk PUBLIC VK_NO_PROTOTYPES)
  target_link_libraries(kestrel_volk PUBLIC ${CMAKE_DL_LIBS})
  set_target_properties(kestrel_volk PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

find_program(KESTREL_GLSLANG glslangValidator REQUIRED)
