// Entry point of the interface page.
export {};
