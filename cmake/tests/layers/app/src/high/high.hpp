/*
 * Declares the top call, whose result builds on mid().
 */
#pragma once

int high();
