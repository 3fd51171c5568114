# Icons of the user interface and the event sound player (run offscreen, no audio device needed).
brevio_add_test(appimages_tests WIDGETS
    SOURCES AppImagesTest.cpp
    LIBRARIES Brevio::EnvUi Brevio::Sound)
# The sound tests play the copies laid into the program folder of the build tree.
add_dependencies(appimages_tests brevio_sounds)
