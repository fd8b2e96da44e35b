<?php
// Test store engine: the class loader of the store's scripts.
// Only what the store's helper scripts (the kit's loader among them) rely on.

class OrvalisObj
{
    // Loads class/<name>.class.php of the engine once.
    public static function loadClass($name)
    {
        $name = strtolower((string)$name);
        if (!preg_match('/^[a-z0-9_]+$/', $name)) {
            trigger_error('bad class name', E_USER_ERROR);
        }
        require_once __DIR__ . '/' . $name . '.class.php';
    }
}
