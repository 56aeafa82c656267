// "Strip metadata (EXIF, XMP, etc.)": the check box of the editor and of Batch Operations.
export interface StripMetadataFieldProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function StripMetadataField({ checked, onChange }: StripMetadataFieldProps) {
  return (
    <label className="format-tool__checkbox">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>Strip metadata (EXIF, XMP, etc.)</span>
    </label>
  );
}
