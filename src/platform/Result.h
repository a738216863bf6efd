#pragma once

#include <QString>

#include <type_traits>
#include <utility>

namespace orva {

/// Why something failed, as far as callers act on it.
enum class Failure {
    None,           ///< nothing failed
    Conflict,       ///< another connection changed or locked the same row first
    KeyTaken,       ///< the row's primary or unique key is already used
    ConnectionLost, ///< the server no longer answers on this connection (network, shutdown)
    Refused,        ///< a rule of the program refused the write; its message says why
    Abandoned,      ///< a rule stopped the action and has told the user itself (no message)
    Other,
};

/// A failure on its way up: the kind and the sentence, without a value. Converts to a
/// Result of any type, so `return r.error();` passes on what a Result<X> said from a
/// function that returns Result<Y>.
class [[nodiscard]] Failed {
public:
    Failed(Failure kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Failure kind() const { return m_kind; }
    const QString& message() const { return m_message; }

private:
    Failure m_kind;
    QString m_message;
};

namespace detail {
/// What Result<T> and Result<> share: the kind of failure and the sentence shown to the user.
class ResultBase {
public:
    bool ok() const { return m_kind == Failure::None; }
    explicit operator bool() const { return ok(); }
    /// Failure::None on success.
    Failure kind() const { return m_kind; }
    /// The French sentence the user is shown; empty on success (and for Failure::Abandoned).
    const QString& message() const { return m_message; }
    /// The failure alone, to return from a function whose Result carries another type.
    Failed error() const { return {m_kind, m_message}; }
    /// For callers that still hand a text up: on failure copies the sentence into `message`
    /// (when given). The answer is ok().
    [[nodiscard]] bool ok(QString* message) const
    {
        if (!ok() && message)
            *message = m_message;
        return ok();
    }

protected:
    ResultBase() = default;
    ResultBase(Failure kind, QString message) : m_kind(kind), m_message(std::move(message))
    {
        // A failure always has a kind: None would read as success.
        if (m_kind == Failure::None)
            m_kind = Failure::Other;
    }

private:
    Failure m_kind = Failure::None;
    QString m_message;
};
} // namespace detail

/// The outcome of something that can fail: on success the value (none for Result<>), on
/// failure its kind and the sentence the user is shown. Dropping one is a compile error in
/// the strict build, so every failure is either handled, passed up or knowingly ignored
/// with `(void)`.
template <class T = void> class [[nodiscard]] Result : public detail::ResultBase {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failed f) : ResultBase(f.kind(), f.message()) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(Failure kind, QString message)
    {
        return Result(Failed(kind, std::move(message)));
    }

    /// The value; a default-constructed one after a failure.
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    const T& operator*() const& { return m_value; }
    const T* operator->() const { return &m_value; }

private:
    T m_value{};
};

template <> class [[nodiscard]] Result<void> : public detail::ResultBase {
public:
    Result() = default;
    Result(Failed f) : ResultBase(f.kind(), f.message()) {}
    /// What any Result said, its value left out.
    template <class U>
    requires(!std::is_void_v<U>) Result(const Result<U>& other) : ResultBase()
    {
        if (!other.ok())
            *this = other.error();
    }

    static Result success() { return {}; }
    static Result failure(Failure kind, QString message)
    {
        return Result(Failed(kind, std::move(message)));
    }
};

} // namespace orva
