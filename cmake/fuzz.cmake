# Fuzz build (the fuzz preset, with clang): only the fuzz targets of tests/fuzz.
find_package(PkgConfig REQUIRED)
add_subdirectory(tests/fuzz)
