#!/usr/bin/env python3
"""A plain configure never stops for a test tool: with ImageMagick hidden from CMake
(CMAKE_DISABLE_FIND_PACKAGE_ImageMagick, as on a system without it), FLUID_BUILD_TESTS=AUTO
configures, says that the tests are off and for want of what, and builds both programs;
FLUID_BUILD_TESTS=ON stops and names the missing package. Only what is missing is named.

Usage: configure_test.py SOURCE_DIR   (run by CTest)
"""

import os
import subprocess
import sys
import tempfile

source = sys.argv[1]
failures = []
without_imagemagick = "-DCMAKE_DISABLE_FIND_PACKAGE_ImageMagick=ON"
with tempfile.TemporaryDirectory() as work:
    auto = subprocess.run(["cmake", "-S", source, "-B", os.path.join(work, "auto"), without_imagemagick],
                          capture_output=True, text=True)
    if auto.returncode != 0:
        failures.append(f"AUTO without ImageMagick: status {auto.returncode}\n{auto.stdout}{auto.stderr}")
    elif "The tests are off, for want of: ImageMagick's convert (imagemagick)" not in auto.stdout:
        failures.append(f"AUTO without ImageMagick did not say why the tests are off:\n{auto.stdout}")
    else:
        build = subprocess.run(["cmake", "--build", os.path.join(work, "auto"), "--parallel", str(os.cpu_count()),
                                "--target", "fluid-simulator", "fluid-headless"], capture_output=True, text=True)
        if build.returncode != 0:
            failures.append(f"the programs did not build:\n{build.stdout[-3000:]}{build.stderr[-3000:]}")
        elif os.path.exists(os.path.join(work, "auto", "unit_tests")):
            failures.append("the tests were built though AUTO turned them off")
    on = subprocess.run(["cmake", "-S", source, "-B", os.path.join(work, "on"), without_imagemagick,
                         "-DFLUID_BUILD_TESTS=ON"], capture_output=True, text=True)
    if on.returncode == 0:
        failures.append("ON without ImageMagick configured")
    elif "imagemagick" not in on.stderr:
        failures.append(f"ON without ImageMagick did not name the package:\n{on.stderr}")

    # Only what is missing is named: XTEST hidden (a false value, which find_library keeps),
    # the X11 library that is there is not.
    xtst = subprocess.run(["cmake", "-S", source, "-B", os.path.join(work, "xtst"), "-DX11_Xtst_LIB=IGNORE"],
                          capture_output=True, text=True)
    said = next((line for line in xtst.stdout.splitlines() if "The tests are off" in line), "")
    if xtst.returncode != 0 or "the XTEST library (libxtst-dev)" not in said or "libx11-dev" in said:
        failures.append(f"AUTO without XTEST: status {xtst.returncode}, said {said!r}")

for failure in failures:
    print("FAILED:", failure)
print("configure: every case as expected" if not failures else f"configure: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
