/*
 * Declares the call through which high() reaches low().
 */
#pragma once

int mid();
