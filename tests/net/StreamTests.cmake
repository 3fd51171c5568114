# The TCP transfer stream: receiving end, senders, storage of received and update files.
brevio_add_test(transferstream_tests
    SOURCES TransferStreamTest.cpp
    LIBRARIES Brevio::Net)
