# Lets ctest run from the checkout's root: the tests are those of build/, the release preset's
# folder (CMake writes the real test lists there).
subdirs(build)
