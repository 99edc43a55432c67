#pragma once
// The exam mode's guard on leaving the program: the teacher's password, checked against the
// salted hash kept in the policy file.

#include "run_controller.h"

#include <string>

class QInputDialog;

namespace quizrun {

// A leave guard for RunController::setLeaveGuard(): asks for the password in a modal form over
// the main window; leaves when it matches hash. A wrong password is said so and the program
// stays; so it does when hash is not a usable hash (the message names policyFile, where the
// administrator can set it right).
RunController::LeaveGuard teacherPasswordGuard(std::string hash, std::string policyFile);

// The form asking for the password while it is open (tests type into it); null otherwise.
QInputDialog *openPasswordForm();

} // namespace quizrun
