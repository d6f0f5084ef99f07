/// \file The UserInfo component's side of the Auth login until that component exists: the request of a
/// logged-in user's own account information (FQueryLocalUserInfoTask::Execute).
#pragma once

#include "Sdk/Services/Auth/AuthTasks.h"
