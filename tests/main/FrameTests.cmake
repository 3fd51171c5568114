# The frame of the main window: header, colour schemes, navigation bar, menus, the state and
# nickname commands, the state setup window and the About window.
brevio_add_test(frame_tests WIDGETS
    SOURCES FrameTest.cpp StateCommandsTest.cpp
    LIBRARIES Brevio::MainUi Qt6::Test)
