#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace korval {

namespace detail {

template <class T>
QCoro::Task<> FinishInto(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, QEventLoop *loop,
                         bool *done)
{
    try {
        T value = co_await task;
        result->emplace(std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> FinishVoid(QCoro::Task<> task, std::exception_ptr *error, QEventLoop *loop, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

// Runs a task to its end where the caller cannot await it (korvalctl, the
// last hang-up at exit, tests): at once for a blocking transport, else in an
// event loop of its own. An error the task raised is raised here, where
// QCoro::waitFor would swallow it and never return.
template <class T>
T Finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::FinishVoid(std::move(task), &error, &loop, &done);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::FinishInto(std::move(task), &result, &error, &loop, &done);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace korval
