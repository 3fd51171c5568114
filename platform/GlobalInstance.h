#pragma once

#include <memory>
#include <mutex>

// A program-wide object behind a global accessor: made on first use, freed at program end or
// by Release (tests start again from a fresh folder that way). The lock is recursive so that
// an object may, while being made, ask whether it already exists.
template <typename T> class TGlobalInstance {
public:
    template <typename TMake> T* Get(TMake make) {
        const std::lock_guard<std::recursive_mutex> lock(FLock);
        if (!FInstance)
            FInstance = make();
        return FInstance.get();
    }
    // The object when it has been made, else null; makes nothing.
    T* Existing() {
        const std::lock_guard<std::recursive_mutex> lock(FLock);
        return FInstance.get();
    }
    void Release() {
        std::unique_ptr<T> released;
        const std::lock_guard<std::recursive_mutex> lock(FLock);
        released = std::move(FInstance);
    }

private:
    std::recursive_mutex FLock;
    std::unique_ptr<T> FInstance;
};
