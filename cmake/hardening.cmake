# The protections every program carries unless LORVANE_HARDEN is off, and
# the settings that make two builds of one source give the same bytes.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# Paths of the source and build folders never reach the programs (__FILE__,
# debug information), so a build in another folder gives the same bytes and
# the same build-id. The layer views are links inside the build folder.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

if(NOT LORVANE_HARDEN)
  return()
endif()

if(WIN32)
  # Relocatable at a random base (also above 4 GiB), data never run as code.
  # The time stamp is left zero: two builds of one source are the same file.
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va -Wl,--no-insert-timestamp)
  # Control Flow Guard where the compiler has it (clang for mingw does;
  # gcc does not).
  check_cxx_compiler_flag(-mguard=cf LORVANE_HAVE_CFG)
  if(LORVANE_HAVE_CFG)
    add_compile_options(-mguard=cf)
    add_link_options(-mguard=cf)
  endif()
  return()
endif()

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
check_cxx_compiler_flag(-fcf-protection LORVANE_HAVE_CF_PROTECTION)
if(LORVANE_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
# Checked buffer calls need the optimiser, and the sanitizers check more
# than they do (and clash with them).
if(NOT LORVANE_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
# Relocations resolved at the start and then made read-only.
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
