/*
 * Implements the observer callback as a no-op that drops every message.
 */
#include "utils/Record/MediaFileManager.h"

void MediaFileManager::Update(MSG_TYPE, void*) {}
