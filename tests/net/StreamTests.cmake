# The TCP transfer stream: receiving end, senders, storage of received files; update streams.
brevio_add_test(transferstream_tests
    SOURCES TransferStreamTest.cpp UpdateStreamTest.cpp LargeFileStreamTest.cpp
            ResumableFileTest.cpp
            TransferStreamTestSupport.h
    LIBRARIES Brevio::Net)
