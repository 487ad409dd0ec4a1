import { searchText, setSearchText } from "./state";

/** The field of the sidebar's search box: filters the tree as the user types; Escape clears it. */
export function SidebarSearch() {
  return (
    <input
      type="text"
      placeholder="Buscar"
      aria-label="Buscar"
      value={searchText.value}
      onInput={(event) => setSearchText(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === "Escape") setSearchText("");
      }}
    />
  );
}
