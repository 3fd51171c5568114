# The online list of the main window: groups, presence, drawing texts, menus and dragging.
brevio_add_test(online_list_tests WIDGETS
    SOURCES OnlineListTest.cpp
    LIBRARIES Brevio::MainUi Qt6::Test)
