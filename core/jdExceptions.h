#pragma once
// The framework's exceptions. Exception is the run time's base with a UTF-8
// message; TCommonException is the framework's base, whose message is its
// class name unless a text is given.

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string FMessage;
};

// Declares exception class Name deriving from Parent: Name() carries the
// message "Name" (Create), Name(Msg) the given text (CreateMsg).
#define KX_EXCEPTION(Name, Parent)                                         \
  class Name : public Parent {                                             \
   public:                                                                 \
    Name() : Parent(std::string(#Name)) {}                                 \
    explicit Name(std::string Msg) : Parent(std::move(Msg)) {}             \
    static Name Create() { return Name(); }                                \
    static Name CreateMsg(std::string Msg) { return Name(std::move(Msg)); } \
    const char* ClassName() const override { return #Name; }               \
  };

KX_EXCEPTION(TCommonException, Exception)

// Prints the exception being handled (called inside a catch block) as the run
// loop prints one that ends a pass: "exception with message " and the message
// between double quotes for an Exception or a descendant, "unknown
// exception!!!" for any other; one line on standard output. The dispatch
// paths that go on after a failure (posted items and their notifiers, timers,
// a form's ticks and painting) report theirs with it, so none is lost.
void ReportException();

// The run time's error for an object used as a class it is not.
KX_EXCEPTION(EInvalidCast, Exception)

// ICU's error: what the text operations that need ICU raise when it is
// missing or one of its calls fails (platform/IcuError.h; the run time's
// start installs the raiser). An Exception, so the run loop and the dispatch
// paths print it as they print the others; but a fault of the system, never
// of the data at hand, so no handler that reads an exception as damaged data
// keeps it: such a handler calls PassIcuError.
KX_EXCEPTION(EIcuError, Exception)

// Called inside a catch block that turns the exception being handled into a
// failure value (nil, false, an empty result), after the block's clean-up:
// rethrows ICU's error (EIcuError, or the platform's IcuError when raised
// before the run time started), so that it reaches the run loop's report
// however many such handlers lie on its way; returns for any other.
void PassIcuError();
