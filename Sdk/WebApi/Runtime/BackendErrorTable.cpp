/// \file The backend error-code table: every error code the backend reports, with its result.
#include "Core/Base/NeverDestroyed.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include "tav_result.h"

namespace
{
// Translates the error-code text sent by the backend into a numeric SDK result. A constant array
// of pairs is the single source. The first lookup copies its rows into a hash map keyed by the
// text, and later lookups search that map without changing it. A text that is not listed gives the
// general unexpected-error result, so a lookup has no failure path of its own. Enumeration walks
// the array directly and neither needs nor builds the map. A new code therefore needs just one new
// row to reach both.
struct FBackendErrorEntry
{
    // Points at a string literal, which lives as long as the program. The map can therefore hold
    // this bare pointer without copying the text, and a visitor may keep it after its call
    // returns. A row whose key pointed into a temporary buffer would break both. The text must
    // match what the backend sends unit for unit:
    // "errors.com.vaverazid.couldstorage.invalid_account_id" gives TAV_InvalidUser, whereas the
    // same code spelled with "cloudstorage" has no row and would come out as TAV_UnexpectedError.
    // Correcting a spelling here thus changes the result callers get.
    const char16_t* Key;
    // The TAV_ result constant stored as a plain int32, the same type that the map holds and that
    // lookup and visitor hand out. Several keys may share one value, so the mapping runs one way:
    // a result does not identify the backend code it came from. All three throttling rows, for
    // example, end as TAV_TooManyRequests.
    int32 Result;
};

// Grouped by result. The keys are the backend's own spellings, misspellings included.
constexpr FBackendErrorEntry BackendErrors[] = {
    // TAV_InvalidCredentials
    {u"errors.com.vaverazid.account.invalid_account_credentials", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.account.invalid_client_credentials", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.account.password_required", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.common.authentication.token_verification_failed", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.common.two_factor_authentication.verification_failed", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.social.activity.invalid_credential", TAV_InvalidCredentials},
    {u"errors.com.vaverazid.tav.auth.client_not_found", TAV_InvalidCredentials},
    // TAV_InvalidUser
    {u"error.com.vaverazid.identity.zim.integration.user_not_found", TAV_InvalidUser},
    {u"errors.com.vaverazid.couldstorage.invalid_account_id", TAV_InvalidUser},
    {u"errors.com.vaverazid.lobbies.player_id_invalid", TAV_InvalidUser},
    {u"errors.com.vaverazid.modules.profile.invalid_account_id_param", TAV_InvalidUser},
    {u"errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room", TAV_InvalidUser},
    {u"errors.com.vaverazid.sessiontracker.player_id_invalid", TAV_InvalidUser},
    {u"errors.com.vaverazid.tav.auth.user_not_found", TAV_InvalidUser},
    // TAV_InvalidAuth
    {u"errors.com.vaverazid.common.oauth_authentication_required", TAV_InvalidAuth},
    {u"errors.com.vaverazid.common.policy_requires_user", TAV_InvalidAuth},
    {u"errors.com.vaverazid.unauthorized", TAV_InvalidAuth},
    // TAV_AccessDenied
    {u"errors.com.vaverazid.account.account_created_but_banned", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.account_updated_but_banned", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.auth_app.internal_client_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.auth_app.not_authorized_for_account", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.auth_token.not_own_session_removal", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.banned_by_whitelist_entry", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.client_feature_not_allowed", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.display_name_change_timeframe", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.email_change_timeframe", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.real_id.country_change_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.role.role_in_use_cannot_be_deleted", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.role_locked_for_delete", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.role_locked_for_update", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.sdn.link_github_failed", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.sdn.update_failed_due_to_sdn", TAV_AccessDenied},
    {u"errors.com.vaverazid.account.sdn.update_not_allowed", TAV_AccessDenied},
    {u"errors.com.vaverazid.chat.forbidden_chat_operation", TAV_AccessDenied},
    {u"errors.com.vaverazid.common.client_auth_required", TAV_AccessDenied},
    {u"errors.com.vaverazid.common.policy_check_failed", TAV_AccessDenied},
    {u"errors.com.vaverazid.common.policy_denied", TAV_AccessDenied},
    {u"errors.com.vaverazid.common.user_required", TAV_AccessDenied},
    {u"errors.com.vaverazid.datastorage.bucket_not_found_or_not_allowed", TAV_AccessDenied},
    {u"errors.com.vaverazid.ecommerce.integration.client_restricted", TAV_AccessDenied},
    {u"errors.com.vaverazid.forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.friends.cannot_friend_due_to_target_settings", TAV_AccessDenied},
    {u"errors.com.vaverazid.oauth.account_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.oauth.unauthorized_account", TAV_AccessDenied},
    {u"errors.com.vaverazid.oauth.unauthorized_application", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.activity.forbidden.activity_access_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.activity.forbidden.channel_post_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.activity.forbidden.delete_non_post_activity_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.activity.forbidden.delete_post_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.groups.conflict.invite_only_group", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.groups.forbidden.group_authorize", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.groups.forbidden.job_state", TAV_AccessDenied},
    {u"errors.com.vaverazid.social.groups.forbidden.private_group", TAV_AccessDenied},
    {u"errors.com.vaverazid.tav.auth.deployment_client_access_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.tav.auth.deployment_product_access_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.tav.auth.deployment_user_access_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.tav.auth.user_pending_deletion", TAV_AccessDenied},
    {u"errors.com.vaverazid.zim.integration.email_update_forbidden", TAV_AccessDenied},
    {u"errors.com.vaverazid.zim.integration.permissions_request_forbidden", TAV_AccessDenied},
    // TAV_MissingPermissions
    {u"errors.com.vaverazid.account.client.client_permission_not_found", TAV_MissingPermissions},
    {u"errors.com.vaverazid.common.missing_permission", TAV_MissingPermissions},
    {u"errors.com.vaverazid.common.sandbox.access.control.missing_permission", TAV_MissingPermissions},
    // TAV_Token_Not_Account
    {u"errors.com.vaverazid.account.oauth.token_exchange_not_allowed", TAV_Token_Not_Account},
    {u"errors.com.vaverazid.common.oauth_account_authentication_required", TAV_Token_Not_Account},
    {u"errors.com.vaverazid.social.activity.forbidden.account_token_request_only", TAV_Token_Not_Account},
    // TAV_TooManyRequests
    {u"errors.com.vaverazid.account.throttled", TAV_TooManyRequests},
    {u"errors.com.vaverazid.common.throttled", TAV_TooManyRequests},
    {u"errors.com.vaverazid.lobbies.too_many_requests", TAV_TooManyRequests},
    // TAV_AlreadyPending
    {u"errors.com.vaverazid.social.groups.conflict.pending_application", TAV_AlreadyPending},
    {u"errors.com.vaverazid.social.groups.conflict.pending_invitation", TAV_AlreadyPending},
    // TAV_InvalidParameters
    {u"errors.com.vaverazid.account.auth_app.bad_definition_format", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.bulk_pwd_max_items_limit", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.cannot_change_account_status", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.display_name_already_set", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.display_name_was_used", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.duplicate_display_name", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.email_already_on_account", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.email_code.code_not_valid", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.email_code.email_code_expired", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.ext_auth.unknown_external_auth_type", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.invalid_count", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.invalid_start", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.keyring.unknown_keyring", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.merge.invalid_apps", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.merge.not_internal_client", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.oauth.code_not_valid_for_login_type", TAV_InvalidParameters},
    {u"errors.com.vaverazid.account.role.invalid_role_assignment", TAV_InvalidParameters},
    {u"errors.com.vaverazid.chat.invalid_room_settings", TAV_InvalidParameters},
    {u"errors.com.vaverazid.cloudstorage.invalid_storage_size", TAV_InvalidParameters},
    {u"errors.com.vaverazid.cloudstorage.invalid_user_storage_data", TAV_InvalidParameters},
    {u"errors.com.vaverazid.cloudstorage.invalid_window_dates", TAV_InvalidParameters},
    {u"errors.com.vaverazid.cloudstorage.new_quota_below_current_usage", TAV_InvalidParameters},
    {u"errors.com.vaverazid.cloudstorage.window_dates_required", TAV_InvalidParameters},
    {u"errors.com.vaverazid.common.json_payload_required", TAV_InvalidParameters},
    {u"errors.com.vaverazid.common.oauth.invalid_grant", TAV_InvalidParameters},
    {u"errors.com.vaverazid.couldstorage.invalid_user_file", TAV_InvalidParameters},
    {u"errors.com.vaverazid.ecommerce.integration.invalid_parameter", TAV_InvalidParameters},
    {u"errors.com.vaverazid.friends.invalid_connection_source_name", TAV_InvalidParameters},
    {u"errors.com.vaverazid.friends.invalid_friendship", TAV_InvalidParameters},
    {u"errors.com.vaverazid.modules.profile.invalid_profile_id_param", TAV_InvalidParameters},
    {u"errors.com.vaverazid.social.activity.invalid_arguments", TAV_InvalidParameters},
    {u"errors.com.vaverazid.social.groups.bad_request.invalid_metadata_key", TAV_InvalidParameters},
    {u"errors.com.vaverazid.validation.validation_failed", TAV_InvalidParameters},
    {u"errors.com.vaverazid.zim.integration.invalid_parameters", TAV_InvalidParameters},
    {u"errors.com.vaverazid.zim.integration.invalid_permissions_requested", TAV_InvalidParameters},
    // TAV_InvalidRequest
    {u"errors.com.vaverazid.account.sdn.challenge_not_allowed", TAV_InvalidRequest},
    {u"errors.com.vaverazid.account.single_use_password.conflict", TAV_InvalidRequest},
    {u"errors.com.vaverazid.bad_request", TAV_InvalidRequest},
    {u"errors.com.vaverazid.common.oauth.invalid_request", TAV_InvalidRequest},
    {u"errors.com.vaverazid.lobbies.bad_request", TAV_InvalidRequest},
    {u"errors.com.vaverazid.modules.messaging.cannot_send_to_yourself", TAV_InvalidRequest},
    {u"errors.com.vaverazid.modules.profile.invalid_payload", TAV_InvalidRequest},
    {u"errors.com.vaverazid.sessiontracker.bad_request", TAV_InvalidRequest},
    {u"errors.com.vaverazid.social.activity.bad_request.likes_feed_not_supported", TAV_InvalidRequest},
    {u"errors.com.vaverazid.social.activity.forbidden.own_channel_unsubscription_forbidden", TAV_InvalidRequest},
    {u"errors.com.vaverazid.social.groups.bad_request.user_not_identified", TAV_InvalidRequest},
    {u"errors.com.vaverazid.social.groups.conflict.existing_member", TAV_InvalidRequest},
    {u"errors.com.vaverazid.unsupported_media_type", TAV_InvalidRequest},
    // TAV_NotConfigured
    {u"errors.com.vaverazid.account.client_missing_redirect_url", TAV_NotConfigured},
    {u"errors.com.vaverazid.common.policy_missing_action", TAV_NotConfigured},
    // TAV_NotImplemented
    {u"errors.com.vaverazid.common.oauth.unsupported_grant_type", TAV_NotImplemented},
    // TAV_Canceled
    {u"errors.com.vaverazid.common.canceled", TAV_Canceled},
    // TAV_NotFound
    {u"errors.com.vaverazid.account.account_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.account_permission_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.address.address_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.auth_token.unknown_oauth_session", TAV_NotFound},
    {u"errors.com.vaverazid.account.auth_token.unknown_oauth_session_refresh", TAV_NotFound},
    {u"errors.com.vaverazid.account.client.client_secret_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.client.unknown_client", TAV_NotFound},
    {u"errors.com.vaverazid.account.email_code.code_no_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.email_code.validation_code_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.email_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.external_auth_restriction_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.keys.key_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.metadata_key_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.oauth.authorization_code_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.oauth.single_use_code_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.role.role_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.role.role_permission_not_deleted_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.single_use_password.not_found", TAV_NotFound},
    {u"errors.com.vaverazid.account.white_list.white_list_entry_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.chat.room_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.cloudstorage.file_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.cloudstorage.user_storage_data_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.common.not_found", TAV_NotFound},
    {u"errors.com.vaverazid.datastorage.folder_not_found_or_not_allowed", TAV_NotFound},
    {u"errors.com.vaverazid.ecommerce.integration.entitlement.jwt.entitlement_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.friends.user_list_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.friends.user_not_found_in_list", TAV_NotFound},
    {u"errors.com.vaverazid.leaderboard.leaderboard_definition_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.lobbies.session_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.modules.messaging.message_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.modules.profile.account_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.modules.profile.invalid_profile_command", TAV_NotFound},
    {u"errors.com.vaverazid.modules.profile.operation_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.modules.profile.profile_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.modules.profile.template_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.not_found", TAV_NotFound},
    {u"errors.com.vaverazid.receiptvalidator.fulfillment_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.sessiontracker.session_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.social.activity.account_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.social.activity.not_found", TAV_NotFound},
    {u"errors.com.vaverazid.social.activity.not_found.activity_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.social.activity.not_found.subscription_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.social.activity.not_found.unknown_channel", TAV_NotFound},
    {u"errors.com.vaverazid.social.group.not_found.tag", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.admin", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.application", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.block", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.group", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.invitation", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.member", TAV_NotFound},
    {u"errors.com.vaverazid.social.groups.not_found.metadata", TAV_NotFound},
    {u"errors.com.vaverazid.social.repolink.not_found.repo_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.stats.achievement_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.stats.definition_not_found", TAV_NotFound},
    {u"errors.com.vaverazid.stats.deployment_not_found", TAV_NotFound},
    // TAV_NoChange
    {u"errors.com.vaverazid.account.country_unchanged", TAV_NoChange},
    // TAV_LimitExceeded
    {u"errors.com.vaverazid.account.client.client_secret_limit_exceeded", TAV_LimitExceeded},
    {u"errors.com.vaverazid.account.email.alternate_email_limit_exceeded", TAV_LimitExceeded},
    {u"errors.com.vaverazid.account.invalid_account_id_count", TAV_LimitExceeded},
    {u"errors.com.vaverazid.account.metadata.too_many_keys", TAV_LimitExceeded},
    {u"errors.com.vaverazid.account.oauth.too_many_sessions", TAV_LimitExceeded},
    {u"errors.com.vaverazid.couldstorage.out_of_user_space", TAV_LimitExceeded},
    {u"errors.com.vaverazid.datarouter.request_limit_reached", TAV_LimitExceeded},
    {u"errors.com.vaverazid.lobbies.invalid_memberdata", TAV_LimitExceeded},
    {u"errors.com.vaverazid.lobbies.too_many_sessions", TAV_LimitExceeded},
    {u"errors.com.vaverazid.sessiontracker.too_many_sessions", TAV_LimitExceeded},
    {u"errors.com.vaverazid.social.activity.conflict.subscriptions_limit_reached", TAV_LimitExceeded},
    {u"errors.com.vaverazid.social.groups.conflict.headcount_limit_exceeded", TAV_LimitExceeded},
    {u"errors.com.vaverazid.social.groups.conflict.membership_limit_exceeded", TAV_LimitExceeded},
    // TAV_Disabled
    {u"errors.com.vaverazid.account.account_creation_disabled", TAV_Disabled},
    {u"errors.com.vaverazid.account.client_disabled", TAV_Disabled},
    {u"errors.com.vaverazid.account.sdn.disabled", TAV_Disabled},
    {u"errors.com.vaverazid.friends.recent_players_events_disabled", TAV_Disabled},
    // TAV_DuplicateNotAllowed
    {u"errors.com.vaverazid.account.client.duplicate_client", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.client.duplicate_client_permission", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.duplicate_account_permission", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.duplicate_email", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.duplicate_external_auth_type", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.duplicate_username", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.role.duplicate_role_creation", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.role.duplicate_role_mapping", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.account.white_list.duplicate_white_list_entry", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.cloudstorage.duplicate_system_file", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.common.duplicate_entry", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.friends.duplicate_friendship", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.receiptvalidator.skip_duplicate_receipt", TAV_DuplicateNotAllowed},
    {u"errors.com.vaverazid.social.groups.conflict.duplicate_name", TAV_DuplicateNotAllowed},
    // TAV_TimedOut
    {u"errors.com.vaverazid.common.ask_timed_out", TAV_TimedOut},
    {u"errors.com.vaverazid.lobbies.session_ask_timeout", TAV_TimedOut},
    {u"errors.com.vaverazid.sessiontracker.session_ask_timeout", TAV_TimedOut},
    // TAV_Missing_Role
    {u"errors.com.vaverazid.common.missing_role", TAV_Missing_Role},
    // TAV_Missing_Feature
    {u"errors.com.vaverazid.common.missing_feature", TAV_Missing_Feature},
    // TAV_Invalid_Sandbox
    {u"errors.com.vaverazid.common.invalid_sandbox", TAV_Invalid_Sandbox},
    // TAV_Invalid_Deployment
    {u"errors.com.vaverazid.common.invalid_deployment", TAV_Invalid_Deployment},
    {u"errors.com.vaverazid.tav.auth.deployment_not_found", TAV_Invalid_Deployment},
    // TAV_Invalid_Product
    {u"errors.com.vaverazid.common.invalid_product", TAV_Invalid_Product},
    {u"errors.com.vaverazid.tav.auth.product_not_found", TAV_Invalid_Product},
    // TAV_Invalid_ProductUserID
    {u"errors.com.vaverazid.common.invalid_product_user_id", TAV_Invalid_ProductUserID},
    // TAV_ServiceFailure
    {u"errors.com.vaverazid.tav.auth.internal_service_dependency_failure", TAV_ServiceFailure},
    // TAV_Auth_AccountLocked
    {u"errors.com.vaverazid.account.account_locked", TAV_Auth_AccountLocked},
    // TAV_Auth_AccountLockedForUpdate
    {u"errors.com.vaverazid.account.account_locked_for_update", TAV_Auth_AccountLockedForUpdate},
    {u"errors.com.vaverazid.account.client_locked_for_update", TAV_Auth_AccountLockedForUpdate},
    // TAV_Auth_InvalidRefreshToken
    {u"errors.com.vaverazid.account.auth_token.invalid_refresh_token", TAV_Auth_InvalidRefreshToken},
    // TAV_Auth_InvalidToken
    {u"errors.com.vaverazid.account.auth_token.invalid_access_token", TAV_Auth_InvalidToken},
    {u"errors.com.vaverazid.common.authentication.unable_to_retrieve_perms", TAV_Auth_InvalidToken},
    {u"errors.com.vaverazid.common.oauth.invalid_token", TAV_Auth_InvalidToken},
    // TAV_Auth_AuthenticationFailure
    {u"errors.com.vaverazid.account.external_auth_validate_failed", TAV_Auth_AuthenticationFailure},
    {u"errors.com.vaverazid.common.authentication.authentication_failed", TAV_Auth_AuthenticationFailure},
    // TAV_Auth_InvalidPlatformToken
    {u"errors.com.vaverazid.account.auth_token.invalid_platform_token", TAV_Auth_InvalidPlatformToken},
    // TAV_Auth_WrongAccount
    {u"errors.com.vaverazid.account.email_code.code_not_for_your_account", TAV_Auth_WrongAccount},
    {u"errors.com.vaverazid.account.external_auth_account_id_mismatch", TAV_Auth_WrongAccount},
    {u"errors.com.vaverazid.account.token_account_id_does_not_match_url_accountId", TAV_Auth_WrongAccount},
    // TAV_Auth_WrongClient
    {u"errors.com.vaverazid.account.oauth.authorization_code_not_for_your_client", TAV_Auth_WrongClient},
    {u"errors.com.vaverazid.common.authentication.invalid_client_service", TAV_Auth_WrongClient},
    {u"errors.com.vaverazid.common.oauth.invalid_client", TAV_Auth_WrongClient},
    {u"errors.com.vaverazid.common.oauth.unauthorized_client", TAV_Auth_WrongClient},
    // TAV_Auth_FullAccountRequired
    {u"errors.com.vaverazid.account.full_account_auth_data_required", TAV_Auth_FullAccountRequired},
    {u"errors.com.vaverazid.account.merge.destination_account_not_full", TAV_Auth_FullAccountRequired},
    // TAV_Auth_HeadlessAccountRequired
    {u"errors.com.vaverazid.account.merge.source_account_not_headless", TAV_Auth_HeadlessAccountRequired},
    // TAV_Auth_PasswordResetRequired
    {u"errors.com.vaverazid.account.oauth.password_reset_required", TAV_Auth_PasswordResetRequired},
    {u"errors.com.vaverazid.common.tolvane.vulnerable_credentials", TAV_Auth_PasswordResetRequired},
    // TAV_Auth_PasswordCannotBeReused
    {u"errors.com.vaverazid.account.old_password_reuse", TAV_Auth_PasswordCannotBeReused},
    // TAV_Auth_Expired
    {u"errors.com.vaverazid.account.oauth.expired_authorization_code", TAV_Auth_Expired},
    {u"errors.com.vaverazid.account.oauth.single_use_code_expired", TAV_Auth_Expired},
    // TAV_Auth_ScopeConsentRequired
    {u"errors.com.vaverazid.oauth.scope_consent_required", TAV_Auth_ScopeConsentRequired},
    // TAV_Auth_ApplicationNotFound
    {u"errors.come.vaverazid.oauth.application_not_found", TAV_Auth_ApplicationNotFound},
    // TAV_Auth_ScopeNotFound
    {u"errors.com.vaverazid.oauth.scope_not_found", TAV_Auth_ScopeNotFound},
    // TAV_Auth_AccountFeatureRestricted
    {u"errors.com.vaverazid.oauth.account_feature_restricted", TAV_Auth_AccountFeatureRestricted},
    // TAV_Auth_CorrectiveActionRequired
    {u"errors.com.vaverazid.oauth.corrective_action_required", TAV_Auth_CorrectiveActionRequired},
    // TAV_Auth_PinGrantPending
    {u"errors.com.vaverazid.account.oauth.authorization_pending", TAV_Auth_PinGrantPending},
    // TAV_Auth_ExternalAuthNotLinked
    {u"errors.com.vaverazid.account.external_auth_not_found", TAV_Auth_ExternalAuthNotLinked},
    {u"errors.com.vaverazid.account.no_account_found_for_external_auth", TAV_Auth_ExternalAuthNotLinked},
    {u"errors.com.vaverazid.account.oauth_external_auth_not_found", TAV_Auth_ExternalAuthNotLinked},
    // TAV_Auth_ExternalAuthRevoked
    {u"errors.com.vaverazid.account.ext_auth.access_revoked", TAV_Auth_ExternalAuthRevoked},
    // TAV_Auth_ExternalAuthInvalid
    {u"errors.com.vaverazid.account.ext_auth.invalid_cert", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.ext_auth.invalid_external_auth_token", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.ext_auth.invalid_token", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.ext_auth.missing_data", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.ext_auth.missing_scope", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.xbl.invalid_token", TAV_Auth_ExternalAuthInvalid},
    {u"errors.com.vaverazid.account.xbl.invalid_token_date", TAV_Auth_ExternalAuthInvalid},
    // TAV_Auth_ExternalAuthRestricted
    {u"errors.com.vaverazid.account.ext_auth.linking_restricted", TAV_Auth_ExternalAuthRestricted},
    // TAV_Auth_ExternalAuthCannotLogin
    {u"errors.com.vaverazid.account.ext_auth.login_not_allowed", TAV_Auth_ExternalAuthCannotLogin},
    // TAV_Auth_ExternalAuthExpired
    {u"errors.com.vaverazid.account.ext_auth.token_expired", TAV_Auth_ExternalAuthExpired},
    // TAV_Auth_ExternalAuthIsLastLoginType
    {u"errors.com.vaverazid.account.external_auth.remove.forbid.last_trusted_ext_auth_facebook",
     TAV_Auth_ExternalAuthIsLastLoginType},
    {u"errors.com.vaverazid.account.external_auth.remove.forbid.last_trusted_ext_auth_google",
     TAV_Auth_ExternalAuthIsLastLoginType},
    {u"errors.com.vaverazid.account.external_auth.remove.forbid.last_trusted_ext_auth_vk",
     TAV_Auth_ExternalAuthIsLastLoginType},
    // TAV_Auth_ExchangeCodeNotFound
    {u"errors.com.vaverazid.account.oauth.exchange_code_not_found", TAV_Auth_ExchangeCodeNotFound},
    {u"errors.com.vaverazid.account.oauth.expired_exchange_code", TAV_Auth_ExchangeCodeNotFound},
    // TAV_Auth_OriginatingExchangeCodeSessionExpired
    {u"errors.com.vaverazid.account.oauth.expired_exchange_code_session",
     TAV_Auth_OriginatingExchangeCodeSessionExpired},
    // TAV_Auth_AccountNotActive
    {u"errors.com.vaverazid.account.account_not_active", TAV_Auth_AccountNotActive},
    // TAV_Auth_MFARequired
    {u"errors.com.vaverazid.common.two_factor_authentication.required", TAV_Auth_MFARequired},
    // TAV_Auth_ParentalControls
    {u"errors.com.vaverazid.account.oauth.parental_control.playing_forbidden", TAV_Auth_ParentalControls},
    // TAV_Auth_NoRealId
    {u"errors.com.vaverazid.account.oauth.missing_real_id_association", TAV_Auth_NoRealId},
    {u"errors.com.vaverazid.identity.realid.account_not_found", TAV_Auth_NoRealId},
    // TAV_Friends_InviteAwaitingAcceptance
    {u"errors.com.vaverazid.friends.friend_request_already_sent", TAV_Friends_InviteAwaitingAcceptance},
    // TAV_Friends_AlreadyFriends
    {u"errors.com.vaverazid.social.activity.friendship_exist", TAV_Friends_AlreadyFriends},
    // TAV_Friends_NotFriends
    {u"errors.com.vaverazid.friends.friendship_not_found", TAV_Friends_NotFriends},
    {u"errors.com.vaverazid.social.activity.friend_not_found", TAV_Friends_NotFriends},
    // TAV_Friends_TargetUserTooManyInvites
    {u"errors.com.vaverazid.friends.incoming_friendships_limit_exceeded", TAV_Friends_TargetUserTooManyInvites},
    // TAV_Friends_LocalUserTooManyInvites
    {u"errors.com.vaverazid.friends.outgoing_friendships_limit_exceeded", TAV_Friends_LocalUserTooManyInvites},
    // TAV_Friends_TargetUserFriendLimitExceeded
    {u"errors.com.vaverazid.friends.invitee_friendships_limit_exceeded", TAV_Friends_TargetUserFriendLimitExceeded},
    // TAV_Friends_LocalUserFriendLimitExceeded
    {u"errors.com.vaverazid.friends.inviter_friendships_limit_exceeded", TAV_Friends_LocalUserFriendLimitExceeded},
    // TAV_Sessions_SessionInProgress
    {u"errors.com.vaverazid.sessiontracker.session_in_progress", TAV_Sessions_SessionInProgress},
    // TAV_Sessions_TooManyPlayers
    {u"errors.com.vaverazid.sessiontracker.too_many_players", TAV_Sessions_TooManyPlayers},
    // TAV_Sessions_NoPermission
    {u"errors.com.vaverazid.sessiontracker.not_allowed_to_modify_players", TAV_Sessions_NoPermission},
    // TAV_Sessions_SessionAlreadyExists
    {u"errors.com.vaverazid.sessiontracker.session_exists", TAV_Sessions_SessionAlreadyExists},
    // TAV_Sessions_InvalidLock
    {u"errors.com.vaverazid.sessiontracker.invalid_lock", TAV_Sessions_InvalidLock},
    // TAV_Sessions_InvalidSession
    {u"errors.com.vaverazid.sessiontracker.invalid_session", TAV_Sessions_InvalidSession},
    // TAV_Sessions_SandboxNotAllowed
    {u"errors.com.vaverazid.sessiontracker.sandbox_not_allowed", TAV_Sessions_SandboxNotAllowed},
    // TAV_Sessions_InviteFailed
    {u"errors.com.vaverazid.sessiontracker.invite_failed", TAV_Sessions_InviteFailed},
    // TAV_Sessions_InviteNotFound
    {u"errors.com.vaverazid.sessiontracker.invite_not_found", TAV_Sessions_InviteNotFound},
    // TAV_Sessions_UpsertNotAllowed
    {u"errors.com.vaverazid.sessiontracker.upsert_not_allowed", TAV_Sessions_UpsertNotAllowed},
    // TAV_Sessions_AggregationFailed
    {u"errors.com.vaverazid.sessiontracker.aggregation_failed", TAV_Sessions_AggregationFailed},
    // TAV_Sessions_HostAtCapacity
    {u"errors.com.vaverazid.sessiontracker.host_at_capacity", TAV_Sessions_HostAtCapacity},
    // TAV_Sessions_SandboxAtCapacity
    {u"errors.com.vaverazid.sessiontracker.sandbox_at_capacity", TAV_Sessions_SandboxAtCapacity},
    // TAV_Sessions_TooManyInvites
    {u"errors.com.vaverazid.sessiontracker.too_many_invites", TAV_Sessions_TooManyInvites},
    // TAV_Sessions_DeploymentAtCapacity
    {u"errors.com.vaverazid.sessiontracker.deployment_at_capacity", TAV_Sessions_DeploymentAtCapacity},
    // TAV_Sessions_NotAllowed
    {u"errors.com.vaverazid.sessiontracker.operation_not_allowed", TAV_Sessions_NotAllowed},
    // TAV_Sessions_PlayerSanctioned
    {u"errors.com.vaverazid.sessiontracker.players_sanctioned", TAV_Sessions_PlayerSanctioned},
    // TAV_Connect_ExternalTokenValidationFailed
    {u"errors.com.vaverazid.tav.auth.external.invalid_token", TAV_Connect_ExternalTokenValidationFailed},
    {u"errors.com.vaverazid.tav.auth.external.token_expired", TAV_Connect_ExternalTokenValidationFailed},
    {u"errors.com.vaverazid.tav.auth.external.user_offline", TAV_Connect_ExternalTokenValidationFailed},
    // TAV_Connect_UserAlreadyExists
    {u"errors.com.vaverazid.tav.auth.user_already_exists", TAV_Connect_UserAlreadyExists},
    // TAV_Connect_AuthExpired
    {u"errors.com.vaverazid.tav.auth.token_expired", TAV_Connect_AuthExpired},
    // TAV_Connect_InvalidToken
    {u"errors.com.vaverazid.tav.auth.malformed_token", TAV_Connect_InvalidToken},
    // TAV_Connect_UnsupportedTokenType
    {u"errors.com.vaverazid.tav.auth.unsupported_token_type", TAV_Connect_UnsupportedTokenType},
    // TAV_Connect_LinkAccountFailed
    {u"errors.com.vaverazid.tav.auth.user_account_link_failed", TAV_Connect_LinkAccountFailed},
    // TAV_Connect_ExternalServiceUnavailable
    {u"errors.com.vaverazid.tav.auth.external.service_unavailable", TAV_Connect_ExternalServiceUnavailable},
    // TAV_Connect_ExternalServiceConfigurationFailure
    {u"errors.com.vaverazid.tav.auth.external.invalid_configuration", TAV_Connect_ExternalServiceConfigurationFailure},
    // TAV_Lobby_InvalidLock
    {u"errors.com.vaverazid.lobbies.invalid_lock", TAV_Lobby_InvalidLock},
    // TAV_Lobby_LobbyAlreadyExists
    {u"errors.com.vaverazid.lobbies.session_exists", TAV_Lobby_LobbyAlreadyExists},
    // TAV_Lobby_SessionInProgress
    {u"errors.com.vaverazid.lobbies.session_in_progress", TAV_Lobby_SessionInProgress},
    // TAV_Lobby_TooManyPlayers
    {u"errors.com.vaverazid.lobbies.too_many_players", TAV_Lobby_TooManyPlayers},
    // TAV_Lobby_NoPermission
    {u"errors.com.vaverazid.lobbies.modify_memberdata_not_allowed", TAV_Lobby_NoPermission},
    {u"errors.com.vaverazid.lobbies.not_allowed_to_modify_players", TAV_Lobby_NoPermission},
    // TAV_Lobby_InvalidSession
    {u"errors.com.vaverazid.lobbies.invalid_session", TAV_Lobby_InvalidSession},
    // TAV_Lobby_SandboxNotAllowed
    {u"errors.com.vaverazid.lobbies.sandbox_not_allowed", TAV_Lobby_SandboxNotAllowed},
    // TAV_Lobby_InviteFailed
    {u"errors.com.vaverazid.lobbies.invite_failed", TAV_Lobby_InviteFailed},
    // TAV_Lobby_InviteNotFound
    {u"errors.com.vaverazid.lobbies.invite_not_found", TAV_Lobby_InviteNotFound},
    // TAV_Lobby_UpsertNotAllowed
    {u"errors.com.vaverazid.lobbies.upsert_not_allowed", TAV_Lobby_UpsertNotAllowed},
    // TAV_Lobby_AggregationFailed
    {u"errors.com.vaverazid.lobbies.aggregation_failed", TAV_Lobby_AggregationFailed},
    // TAV_Lobby_HostAtCapacity
    {u"errors.com.vaverazid.lobbies.host_at_capacity", TAV_Lobby_HostAtCapacity},
    // TAV_Lobby_SandboxAtCapacity
    {u"errors.com.vaverazid.lobbies.sandbox_at_capacity", TAV_Lobby_SandboxAtCapacity},
    // TAV_Lobby_TooManyInvites
    {u"errors.com.vaverazid.lobbies.too_many_invites", TAV_Lobby_TooManyInvites},
    // TAV_Lobby_DeploymentAtCapacity
    {u"errors.com.vaverazid.lobbies.deployment_at_capacity", TAV_Lobby_DeploymentAtCapacity},
    // TAV_Lobby_NotAllowed
    {u"errors.com.vaverazid.lobbies.operation_not_allowed", TAV_Lobby_NotAllowed},
    // TAV_Lobby_VoiceNotEnabled
    {u"errors.com.vaverazid.lobbies.voice_not_enabled", TAV_Lobby_VoiceNotEnabled},
    // TAV_Lobby_PlatformNotAllowed
    {u"errors.com.vaverazid.lobbies.platform_not_allowed", TAV_Lobby_PlatformNotAllowed},
    // TAV_AntiCheat_DeviceIdAuthIsNotSupported
    {u"errors.com.vaverazid.tav.pyx.deviceid_not_supported", TAV_AntiCheat_DeviceIdAuthIsNotSupported},
    // TAV_ZIM_ParentEmailMissing
    {u"errors.com.vaverazid.zim.integration.parent_email_missing", TAV_ZIM_ParentEmailMissing},
    // TAV_ZIM_UserGraduated
    {u"errors.com.vaverazid.zim.integration.parent_email_update_conflict", TAV_ZIM_UserGraduated},
    // TAV_UnexpectedError
    {u"errors.com.vaverazid.account.merge.external_auth_conflict", TAV_UnexpectedError},
    {u"errors.com.vaverazid.account.merge.invalid_account_status", TAV_UnexpectedError},
    {u"errors.com.vaverazid.account.remove_default_email", TAV_UnexpectedError},
    {u"errors.com.vaverazid.account.sdn.sync_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.chat.room_creation_conflict", TAV_UnexpectedError},
    {u"errors.com.vaverazid.chat.room_creation_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.chat.xmpp_connection_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.cloudstorage.connection_close_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.cloudstorage.data_read", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.bad_gateway", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.concurrent_modification_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.early_eof", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.http_request_timeout", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.json_mapping_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.json_parse_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.method_not_allowed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.oauth.oauth_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.request_not_acceptable", TAV_UnexpectedError},
    {u"errors.com.vaverazid.common.timeout", TAV_UnexpectedError},
    {u"errors.com.vaverazid.conflict", TAV_UnexpectedError},
    {u"errors.com.vaverazid.couldstorage.file_move_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.couldstorage.user_file_post_move_delete_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.friends.execution_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.friends.no_external_auth_profile_id", TAV_UnexpectedError},
    {u"errors.com.vaverazid.friends.user_list_not_supported", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.auth.failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.adult_age_group", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.birthday_mismatch", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.guardian_age", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.guardian_exists", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.guardian_not_linked", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.link_foreignor_forbidden", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.max_linked_minors_restriction", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.operation_conflict", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_minor.realname_mismatch", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_vell_account.already_linked", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_vell_account.max_linked_accounts_restriction", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_vell_account.not_linked", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_vell_account.operation_conflict", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.link_vell_account.token_account_mismatch", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.minor_not_linked", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.no_guardian", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.client_error.authentication_attempts_exceeded",
     TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.decrypt_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.invalid_birthday", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.invalid_format", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.invalid_nationality", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.invalid_response", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.missing_required_data", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.result_verification.server_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.timetable.compulsory_shutdown_time_override", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.timetable.no_timetable_for_adult", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.timetable.wrong_format", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.token_verify_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.under_12", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.update.email_is_used", TAV_UnexpectedError},
    {u"errors.com.vaverazid.identity.realid.update.email_not_allowed_for_minors", TAV_UnexpectedError},
    {u"errors.com.vaverazid.modules.profile.data_delete_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.modules.profile.data_move_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.server_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.service_unavailable", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.activity.conflict.concurrent_post_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.activity.execution_failed", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.blocked_user", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.concurrent_group_details_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.concurrent_job_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.concurrent_member_info_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.concurrent_metadata_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.social.groups.conflict.concurrent_profile_modification", TAV_UnexpectedError},
    {u"errors.com.vaverazid.unknown_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.xmpp.connection", TAV_UnexpectedError},
    {u"errors.com.vaverazid.xmpp.server_error", TAV_UnexpectedError},
    {u"errors.com.vaverazid.xmpp.timeout", TAV_UnexpectedError},
};

// Makes the map work on the text behind its pointer keys. Comparing the pointers themselves would
// test addresses, and a code that arrives in a response lies at a different address from the
// literal in the array, so it would not be found. The two functions must agree: texts that Equals
// accepts must have the same Hash. They do, since both read whole 16-bit units up to the
// terminator and neither folds case. A change to one, such as ignoring case, has to be made in the
// other too.
struct FKeyTraits
{
    // Key must be non-null and end with a zero unit, because the length is found only by reaching
    // that unit. An empty text skips the loop and hashes to the start value 2166136261. The hash
    // serves the in-memory map alone; the array holds no stored hashes, so the function can change
    // without touching any row.
    static uint32 Hash(const char16_t* Key)
    {
        // FNV-1a over the units: letter case counts.
        uint32 Value = 2166136261u;
        // Each step mixes in one unit by XOR and then multiplies, in that order, which is what
        // distinguishes FNV-1a from FNV-1. The multiplication wraps modulo 2^32, which is well
        // defined because the arithmetic is unsigned. For u"a" the start value 0x811C9DC5 XOR 0x61
        // gives 0x811C9DA4, and the product wraps to 0xE40C292C. A 16-bit unit goes in as a whole,
        // so for a unit above 0xFF the result differs from a hash taken byte by byte.
        for (const char16_t* At = Key; *At; ++At)
            Value = (Value ^ uint32(*At)) * 16777619u;
        // Different texts can share this 32-bit value, so a matching hash alone does not prove a
        // matching key; Equals settles it.
        return Value;
    }
    // Compares two zero-terminated texts unit by unit, as exact as Hash: no case folding, no
    // trimming and no prefix match. Case matters in practice, since one key ends in
    // "url_accountId" with a capital I, and an all-lowercase form of it would not match. Both
    // pointers must be non-null, as they are read at once.
    static bool Equals(const char16_t* A, const char16_t* B)
    {
        // Testing A alone for the terminator is enough. If B ends first, its zero unit differs
        // from the non-zero unit in A, and the loop stops there. Neither pointer can therefore
        // move past its own terminator, whichever text is shorter.
        while (*A && *A == *B)
        {
            // Both pointers advance together, so they stand at the same offset in their texts at
            // every test.
            ++A;
            ++B;
        }
        // The loop ends at the first difference or at the end of A, and this one comparison tells
        // the cases apart. For "ab" and "ab" both stand on the terminator, 0 equals 0, and the
        // result is true. For "ab" and "abc" it compares 0 with 'c' and gives false, so a code
        // that is only the beginning of a longer one does not match it. Two empty texts are equal.
        return *A == *B;
    }
};

using FBackendErrorMap = THashMap<const char16_t*, int32, FKeyTraits>;

// Gives access to the one shared map, which lookup uses instead of scanning the whole array for
// each error. The reference stays valid after the call because the map is a static local, and it
// is const so that callers cannot add or change entries. That matters for threads: once
// construction is done, concurrent lookups only read, and no lock is taken here. Code that altered
// the map later would need its own synchronisation.
const FBackendErrorMap& GetTable()
{
    // Built once on first use, safe against concurrent first calls; read-only afterwards.
    static const TNeverDestroyed<FBackendErrorMap> Table(
        []
        {
            // Filled as an ordinary local while the static is still being initialised, so other
            // threads cannot see a half-filled map; they wait until the initialisation has
            // finished. The lambda needs no capture, because the array has static storage. It must
            // not call GetTable itself, since entering the initialisation of a static local again
            // from within is undefined behaviour.
            FBackendErrorMap Built;
            // Goes over every row by reference and adds the key pointer and the result; the text
            // itself is not duplicated. The order of the groups in the array has no meaning for
            // lookup, which goes by key. A row can therefore move to another place freely,
            // provided its key and result stay together.
            for (const FBackendErrorEntry& Entry : BackendErrors)
                Built.Add(Entry.Key, Entry.Result);
            // The finished map becomes the argument that constructs the static wrapper. The
            // trailing parentheses after the lambda run it on the spot, within that one
            // initialisation, so later calls skip the whole build.
            return Built;
        }());
    // Unwraps the map held by the static wrapper, giving callers the map type and not the holder.
    return Table.Get();
}
} // namespace

// Maps one error code to its result and always returns a value, so callers need no separate
// not-found path. The match is exact over the complete code: "errors.com.vaverazid.not_found"
// gives TAV_NotFound, while "not_found" alone gives TAV_UnexpectedError. The first call also pays
// for building the map; later ones cost a hash of the text and a comparison with candidate keys.
// Nothing is kept from the call apart from that map.
int32 FWebApiRuntime::LookupBackendError(const FWideString& ErrorCode)
{
    // The string is passed as a pointer to its characters, which matches the key type of the map
    // and avoids making another string. Since the traits stop at the first zero unit, that is
    // where the compared text ends. The pointer to the found value refers into the shared map and
    // is read at once, in the next statement.
    const int32* Found = GetTable().Find(*ErrorCode);
    // A null pointer means that the code has no row. The fallback equals the result of the rows
    // listed under TAV_UnexpectedError, so the caller cannot tell them apart:
    // "errors.com.vaverazid.conflict" is listed and an unknown code is not, yet both return the
    // same number. Code that must know whether a key is listed has to use VisitBackendErrors. The
    // cast gives both branches the type int32.
    return Found ? *Found : int32(TAV_UnexpectedError);
}

// Calls Visit once for each row, synchronously and on the calling thread, before it returns. Visit
// must be non-null. It is a plain function pointer and can carry no state, so the caller passes
// its own through User, which is handed on unread and may be null if the callback accepts that.
// Visit returns nothing, so a callback cannot end the walk early; one that has seen enough must
// ignore the remaining calls.
void FWebApiRuntime::VisitBackendErrors(void (*Visit)(const char16_t* Key, int32 Result, void* User), void* User)
{
    // Reads the array and not the map, which fixes the order to that of the rows: the first call
    // brings "errors.com.vaverazid.account.invalid_account_credentials" and the last
    // "errors.com.vaverazid.xmpp.timeout". The hash map would promise no such order. It also means
    // that a visit does not trigger the map build, and that a callback may call LookupBackendError
    // without disturbing the walk. Rows with equal results are still reported one by one, each
    // with its own key.
    for (const FBackendErrorEntry& Entry : BackendErrors)
        Visit(Entry.Key, Entry.Result, User);
}
